#include "Commands.h"
#include "Session.h"

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

class RefreshStocksCommand final : public Command
{
public:
    QString name() const override { return u"refresh-stocks"_s; }
    QString summary() const override { return u"download the stock names into stock.dat once a day"_s; }
    QString synopsis() const override { return u"[--force]"_s; }
    QList<QCommandLineOption> options() const override
    {
        return {{u"force"_s, u"download even when stock.dat is from today"_s}};
    }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        Session session(globals, io);
        const Result<StockListRefresh, StockListFailure> refreshed = session.bench.refreshStockList(args.isSet(u"force"_s));
        if (!refreshed) {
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
        return kFailure;
    }
};

} // namespace

std::unique_ptr<Command> makeRefreshStocksCommand()
{
    return std::make_unique<RefreshStocksCommand>();
}

} // namespace korvesta::cli
