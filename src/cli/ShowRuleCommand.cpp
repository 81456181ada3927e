#include "Commands.h"
#include "Session.h"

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
    int minArguments() const override { return 1; }
    int maxArguments() const override { return 1; }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        Session session(globals, io);
        const auto entry = session.resolve(args.positional.first(), io);
        if (!entry)
            return kUsage;
        const ImportRule rule = loadRuleFromSettings(session.bench.settingsPath(), *entry);
        for (const RuleKey& key : ruleKeys())
            io.out << QString::fromUtf16(key.key) << '=' << encodeNotation(rule.*key.field) << "\n";
        return kSuccess;
    }
};

} // namespace

std::unique_ptr<Command> makeShowRuleCommand()
{
    return std::make_unique<ShowRuleCommand>();
}

} // namespace korvesta::cli
