/*
 * Prints the items of the workbench's rule picker, one a line, and ends in success even when there
 * are none.
 */
#include "Commands.h"
#include "Session.h"

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

class RuleFilesCommand final : public Command
{
public:
    QString name() const override { return u"rule-files"_s; }
    QString summary() const override { return u"the rule files in plug/ that add-web --rule-file takes"_s; }
    QString synopsis() const override { return {}; }
    int execute(const Globals& globals, const Arguments&, Io& io) override
    {
        // Declared before bench, which is built with it, so that it is destroyed after bench.
        CliPrompter prompter(io.err, io, globals.yes);
        Workbench bench(globals.appFolder, prompter);
        // The picker's first item is its caption, not a rule.
        const QStringList picker = bench.rulePicker();
        // Starting at 1 also covers a picker that is empty or holds just the caption: the loop
        // does not run.
        for (qsizetype i = 1; i < picker.size(); ++i)
            io.out << picker.at(i) << "\n";
        return kSuccess;
    }
};

} // namespace

std::unique_ptr<Command> makeRuleFilesCommand()
{
    return std::make_unique<RuleFilesCommand>();
}

} // namespace korvesta::cli
