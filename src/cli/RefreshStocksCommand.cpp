/*
 * Brings stock names into stock.dat, either through the stock list service or, with --from-tdx,
 * from the code tables under the TongDaXin folder. execute picks one of the two ways and turns its
 * result into a message and an exit code. When both options are given --from-tdx wins and --force
 * has no effect. Failures are told on stderr, and names that were written on stdout.
 */
#include "Commands.h"
#include "Session.h"

#include "tdx/CodeTables.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

class RefreshStocksCommand final : public Command
{
public:
    QString name() const override { return u"refresh-stocks"_s; }
    QString summary() const override { return u"download the stock names into stock.dat once a day"_s; }
    QString synopsis() const override { return u"[--force | --from-tdx]"_s; }
    QString details() const override
    {
        return u"--from-tdx writes the names of TongDaXin's code tables (T0002/hq_cache/*.tnf) into\n"
               u"stock.dat instead; imports find them there without it too."_s;
    }
    QList<QCommandLineOption> options() const override
    {
        return {{u"force"_s, u"download even when stock.dat is from today"_s},
                {u"from-tdx"_s, u"take the names from TongDaXin's code tables instead of the service"_s}};
    }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        Session session(globals, io);
        if (args.isSet(u"from-tdx"_s))
            return fromTdx(session, io);
        // Whether a download is due is decided in refreshStockList; here the flag is just passed
        // on. Failure and success come back as separate enums, hence the two switches.
        const Result<StockListRefresh, StockListFailure> refreshed = session.bench.refreshStockList(args.isSet(u"force"_s));
        if (!refreshed) {
            // There is no default, so a compiler can warn when a kind of failure is added. The
            // return after the switch covers a value outside the enum.
            switch (refreshed.errorKind()) {
            case StockListFailure::NoData:
                io.err << "the stock list service sent no stock list\n";
                return kFailure;
            case StockListFailure::WriteFailed:
                io.err << "stock.dat could not be written\n";
                return kFailure;
            }
            return kFailure;
        }
        switch (*refreshed) {
        // A service that is not set counts as success, so a scheduled run on such a setup does not
        // end in an error. The notice goes to stderr, apart from the results on stdout.
        case StockListRefresh::Disabled:
            io.err << "no stock list service is set ([设置] stockListServer)\n";
            return kSuccess;
        case StockListRefresh::Current:
            io.out << "stock list is current\n";
            return kSuccess;
        case StockListRefresh::Written:
            io.out << "stock list written\n";
            return kSuccess;
        }
        // Reached just for a value outside the enum, as the cases above return.
        return kFailure;
    }

private:
    static int fromTdx(Session& session, Io& io)
    {
        const StockNames names = readCodeTables(session.bench.tdxFolder());
        // With no names found the method stops before addStockNames, so this path leaves stock.dat
        // alone. The message names the folder and the files, which helps to tell a wrong folder
        // from absent tables.
        if (names.isEmpty()) {
            io.err << "no stock name in TongDaXin's code tables ("
                   << QDir::toNativeSeparators(codeTableFolder(session.bench.tdxFolder()))
                   << ": shs.tnf, shm.tnf, szs.tnf, szm.tnf, bjs.tnf, bjm.tnf)\n";
            return kFailure;
        }
        // Success carries a count, which the last message prints; failure carries the text for
        // stderr.
        const Result<qsizetype> written = addStockNames(session.bench.appFolder(), names);
        if (!written) {
            io.err << written.error() << "\n";
            return kFailure;
        }
        io.out << "stock names written to stock.dat from TongDaXin's code tables: " << *written << "\n";
        return kSuccess;
    }
};

} // namespace

std::unique_ptr<Command> makeRefreshStocksCommand()
{
    return std::make_unique<RefreshStocksCommand>();
}

} // namespace korvesta::cli
