#include "Commands.h"
#include "Session.h"

#include "rules/RuleFile.h"
#include "rules/RuleStore.h"
#include "rules/SourceList.h"

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

class ExportRuleCommand final : public Command
{
public:
    QString name() const override { return u"export-rule"_s; }
    QString summary() const override { return u"write the rule of a web source to plug/NOTE.qel"_s; }
    QString synopsis() const override { return u"ENTRY"_s; }
    int minArguments() const override { return 1; }
    int maxArguments() const override { return 1; }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        Session session(globals, io);
        const auto entry = session.resolve(args.positional.first(), io);
        if (!entry)
            return entry.errorKind();
        // The menu offers the command on web entries only.
        if (!SourceEntry::isWeb(*entry)) {
            io.err << "korvesta-cli: not a web entry: " << *entry << "\n";
            return kUsage;
        }
        // The window tells such a note's export like any other and writes nothing; a script must
        // not take that for a rule file in plug/.
        if (SourceEntry::hasNote(*entry) && !isSafeRuleName(SourceEntry::note(*entry))) {
            io.err << "korvesta-cli: the note " << SourceEntry::note(*entry)
                   << " cannot name a file in plug/ (it is . or .., or holds a control character or one of"
                      " / \\ : * ? \" < > |): nothing written\n";
            return kFailure;
        }
        // The stored rule, not one read leniently as a selection reads it: a rule that could not be
        // read is no empty rule to export.
        const Result<ImportRule> stored = loadRuleFromSettings(session.bench.settingsPath(), *entry);
        if (!stored) {
            io.err << stored.error() << "\n";
            return kFailure;
        }
        return session.bench.exportRule(*entry, *stored) ? kSuccess : kFailure;
    }
};

} // namespace

std::unique_ptr<Command> makeExportRuleCommand()
{
    return std::make_unique<ExportRuleCommand>();
}

} // namespace korvesta::cli
