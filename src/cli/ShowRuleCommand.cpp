/*
 * Prints the rule stored for one listed source, as key=value lines or as JSON. The argument goes
 * through Session::resolve, so an entry not in the list ends with a usage error and no rule is
 * read for it. The text form walks two key tables that pair a key name with a pointer to an
 * ImportRule field: the first is printed whole, the second only where a value is set.
 */
#include "Commands.h"
#include "JsonOutput.h"
#include "Session.h"

#include "net/RequestHeaders.h"

#include "rules/ImportRule.h"
#include "rules/RuleStore.h"

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

class ShowRuleCommand final : public Command
{
public:
    QString name() const override { return u"show-rule"_s; }
    QString summary() const override { return u"the rule stored for a source, one key=value a line"_s; }
    QString synopsis() const override { return u"ENTRY"_s; }
    QString details() const override
    {
        return u"Keys added later (请求头, JSON路径, 文件编码) are shown only when set; header values, and\n"
               u"the password of the address --json shows, are shown as ***."_s;
    }
    QList<QCommandLineOption> options() const override { return {jsonOption()}; }
    int minArguments() const override { return 1; }
    int maxArguments() const override { return 1; }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        Session session(globals, io);
        const auto entry = session.resolve(args.positional.first(), io);
        if (!entry)
            return entry.errorKind();
        const Result<ImportRule> stored = loadRuleFromSettings(session.bench.settingsPath(), *entry);
        if (!stored) {
            io.err << stored.error() << "\n";
            return kFailure;
        }
        const ImportRule& rule = *stored;
        if (args.isSet(u"json"_s)) {
            printJson(io, ruleJson(rule));
            return kSuccess;
        }
        // Empty fields are printed too, as a key with nothing after the =. encodeNotation writes a
        // line break inside a value as \r\n, so each key stays on one line.
        for (const RuleKey& key : ruleKeys())
            io.out << QString::fromUtf16(key.key) << '=' << encodeNotation(rule.*key.field) << "\n";
        for (const RuleKey& key : optionalRuleKeys()) {
            // A copy, so masking changes only what is printed; rule is a const reference to the
            // stored result.
            QString value = rule.*key.field;
            if (value.isEmpty())
                continue;
            // a header value may be a cookie
            if (key.field == &ImportRule::requestHeaders)
                value = maskedRequestHeaders(value);
            io.out << QString::fromUtf16(key.key) << '=' << encodeNotation(value) << "\n";
        }
        return kSuccess;
    }
};

} // namespace

std::unique_ptr<Command> makeShowRuleCommand()
{
    return std::make_unique<ShowRuleCommand>();
}

} // namespace korvesta::cli
