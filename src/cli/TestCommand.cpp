#include "Commands.h"
#include "Session.h"
#include "Warnings.h"

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

class TestCommand final : public Command
{
public:
    QString name() const override { return u"test"_s; }
    QString summary() const override { return u"test import: the records a source gives, nothing written"_s; }
    QString synopsis() const override { return u"ENTRY"_s; }
    QString details() const override
    {
        return u"Prints one record line per usable row: series data as CODE|DATE,VALUE|, string data as\n"
               u"MARKET|CODE|NUMBER|DATE+TEXT|VALUE. Messages and warnings go to stderr.\n"
               u"Exit code 1 when the rule is incomplete or the source gives no record."_s;
    }
    int minArguments() const override { return 1; }
    int maxArguments() const override { return 1; }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        Session session(globals, io);
        const auto entry = session.resolve(args.positional.first(), io);
        if (!entry)
            return kUsage;
        Workbench& bench = session.bench;
        bench.selectSource(*entry);
        const bool ran = bench.testImport();
        for (const QString& line : bench.records())
            io.out << line << "\n";
        for (const QString& line : bench.taskLog())
            io.err << line << "\n";
        if (!ran)
            return kFailure;
        return warnAboutRecords(bench, io) ? kSuccess : kFailure;
    }
};

} // namespace

std::unique_ptr<Command> makeTestCommand()
{
    return std::make_unique<TestCommand>();
}

} // namespace korvesta::cli
