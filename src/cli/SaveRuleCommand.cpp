/*
 * Lays the fields given on the command line over the rule stored for one source and saves the
 * result. The argument is matched against the source list first; the rule is then loaded under the
 * matched entry, changed in memory and handed to storeRule, which also supplies the exit code. A
 * failed read of the list or of the rule ends the command before storeRule is reached.
 */
#include "Commands.h"
#include "RuleOptions.h"
#include "Session.h"

#include "rules/RuleStore.h"

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

class SaveRuleCommand final : public Command
{
public:
    QString name() const override { return u"save-rule"_s; }
    QString summary() const override { return u"set fields of a source's rule and save it (lists a new ENTRY)"_s; }
    QString synopsis() const override { return u"ENTRY [--list-sep TEXT] [--data-sep TEXT] [--code N] ... [--ask]"_s; }
    QString details() const override { return ruleOptionsDetails(); }
    QList<QCommandLineOption> options() const override { return ruleOptions(); }
    int minArguments() const override { return 1; }
    int maxArguments() const override { return 1; }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        Session session(globals, io);
        const QString argument = args.positional.first();
        const Result<QStringList> listed = session.listedEntries();
        if (!listed) {
            io.err << listed.error() << "\n";
            return kFailure;
        }
        // The listed spelling wins over the typed one, so a file named by a relative path gets the
        // rule kept under its list entry and not a second one.
        const QString entry = findEntry(*listed, argument, session.bench.appFolder()).value_or(newEntry(argument));
        // Fields not given keep their stored value, so an unread rule must not pass for an empty one.
        Result<ImportRule> rule = loadRuleFromSettings(session.bench.settingsPath(), entry);
        if (!rule) {
            io.err << rule.error() << "\n";
            return kFailure;
        }
        applyRuleOptions(*rule, args);
        return storeRule(session, *rule, args, io);
    }
};

} // namespace

std::unique_ptr<Command> makeSaveRuleCommand()
{
    return std::make_unique<SaveRuleCommand>();
}

} // namespace korvesta::cli
