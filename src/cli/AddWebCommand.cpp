/*
 * Makes a web source entry from a note and an address and stores an import rule for it. The rule
 * is built in layers: what the settings give for the entry, then the rule file if one is named,
 * then the options on the command line. Storing is left to storeRule as the last step, so an
 * entry, settings or rule file error returns before it.
 */
#include "Commands.h"
#include "RuleOptions.h"
#include "Session.h"

#include "rules/RuleFile.h"
#include "rules/RuleStore.h"
#include "rules/WebDialog.h"

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

class AddWebCommand final : public Command
{
public:
    QString name() const override { return u"add-web"_s; }
    QString summary() const override { return u"add a web source 【NOTE】ADDRESS with its rule"_s; }
    QString synopsis() const override { return u"NOTE ADDRESS [--rule-file NAME] [save-rule options]"_s; }
    QString details() const override
    {
        return u"ADDRESS may hold the date placeholders 【时间1】 to 【时间9】, filled with today's date at\n"
               u"every fetch. --rule-file starts from a rule file of plug/ (see rule-files); the\n"
               u"options of save-rule then change its fields.\n"_s
            + ruleOptionsDetails();
    }
    QList<QCommandLineOption> options() const override
    {
        // The list type is spelled out because operator+ needs a QList on its left; bare braces
        // would not do.
        return QList<QCommandLineOption>{{u"rule-file"_s, u"start from plug/NAME.qel"_s, u"NAME"_s}} + ruleOptions();
    }
    int minArguments() const override { return 2; }
    int maxArguments() const override { return 2; }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        const QString note = args.positional.at(0);
        const QString address = args.positional.at(1);
        Session session(globals, io);
        const Result<QString> entry = webSourceEntry(note, address);
        if (!entry) {
            io.err << entry.error() << "\n";
            return kFailure;
        }
        const Result<ImportRule> stored = loadRuleFromSettings(session.bench.settingsPath(), *entry);
        if (!stored) {
            io.err << stored.error() << "\n";
            return kFailure;
        }
        ImportRule rule = *stored;
        if (const auto name = args.value(u"rule-file"_s)) {
            const std::optional<RuleFileContent> content = readRuleFile(session.bench.appFolder(), *name);
            if (!content) {
                io.err << "korvesta-cli: no rule file " << *name << " in plug/ (see 'korvesta-cli rule-files')\n";
                return kFailure;
            }
            applyRuleFile(*content, rule);
        }
        // Set after the rule file is applied, so the rule names this entry whatever source the
        // earlier layers left in it.
        rule.source = *entry;
        // Options come after the rule file so that a field given on the command line wins over the
        // same field from the file.
        applyRuleOptions(rule, args);
        return storeRule(session, rule, args, io);
    }
};

} // namespace

std::unique_ptr<Command> makeAddWebCommand()
{
    return std::make_unique<AddWebCommand>();
}

} // namespace korvesta::cli
