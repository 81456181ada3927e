#include "Commands.h"
#include "Session.h"

#include "app/Files.h"
#include "tdx/DataCatalogue.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

class CatalogueCommand final : public Command
{
public:
    QString name() const override { return u"catalogue"_s; }
    QString summary() const override { return u"TongDaXin's data numbers: number, kind, name"_s; }
    QString synopsis() const override { return {}; }
    int execute(const Globals& globals, const Arguments&, Io& io) override
    {
        QString startUp;
        QTextStream startUpMessages(&startUp);
        Session session(globals, io, startUpMessages);
        const QString folder = toQtPath(session.bench.tdxFolder());
        if (!QFileInfo(signalsFolder(folder)).isDir()) {
            io.err << "not a TongDaXin folder: " << QDir::toNativeSeparators(folder) << " has no T0002/signals\n";
            return kFailure;
        }
        if (!fileExists(catalogueFilePath(folder)))
            io.err << "no data number yet (" << QDir::toNativeSeparators(catalogueFilePath(folder))
                   << " does not exist; create-number makes one)\n";
        for (const DataNumber& entry : session.bench.catalogue())
            io.out << entry.number << '\t' << (entry.isString() ? u"字符串"_s : u"序列"_s) << '\t' << entry.name
                   << "\n";
        return kSuccess;
    }
};

} // namespace

std::unique_ptr<Command> makeCatalogueCommand()
{
    return std::make_unique<CatalogueCommand>();
}

} // namespace korvesta::cli
