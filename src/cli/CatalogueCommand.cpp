/*
 * Lists TongDaXin's data numbers as tab-separated lines or, with --json, as one object. A folder
 * without its signals directory is a failure, while a missing catalogue file only brings a hint
 * and the listing goes on. Hints and warnings go to the error stream, so the output stream holds
 * nothing but the listing.
 */
#include "CatalogueChoice.h"
#include "Commands.h"
#include "JsonOutput.h"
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
    QString synopsis() const override { return u"[--json]"_s; }
    QList<QCommandLineOption> options() const override { return {jsonOption()}; }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        // What the session writes to this stream stays in a local string that is not printed. Both
        // objects are declared before the session so that they outlive it.
        QString startUp;
        QTextStream startUpMessages(&startUp);
        Session session(globals, io, startUpMessages);
        const QString folder = session.bench.tdxPath();
        if (!QFileInfo(signalsFolder(folder)).isDir()) {
            io.err << "not a TongDaXin folder: " << QDir::toNativeSeparators(folder) << " has no T0002/signals\n";
            return kFailure;
        }
        if (!fileExists(catalogueFilePath(folder)))
            io.err << "no data number yet (" << QDir::toNativeSeparators(catalogueFilePath(folder))
                   << " does not exist; create-number makes one)\n";
        for (const DataNumber& entry : session.bench.catalogue().entries()) {
            // Reported before the output format is chosen, so both formats give these warnings on
            // the error stream.
            if (!entry.nameEnds)
                io.err << "warning: " << unterminatedNameWarning(entry) << "\n";
        }
        if (args.isSet(u"json"_s)) {
            QJsonArray numbers;
            for (const DataNumber& entry : session.bench.catalogue().entries()) {
                QJsonObject number{{u"number"_s, entry.number},
                                   {u"kind"_s, entry.isString() ? u"string"_s : u"series"_s},
                                   {u"name"_s, entry.name}};
                // The key is present only for entries with this problem, so a reader of the JSON
                // must treat it as optional.
                if (!entry.nameEnds)
                    number.insert(u"warning"_s, unterminatedNameWarning(entry));
                numbers.append(number);
            }
            // With no entries the array is still written, as an empty one, and the exit code is
            // success.
            printJson(io, {{u"dataNumbers"_s, numbers}});
            return kSuccess;
        }
        for (const DataNumber& entry : session.bench.catalogue().entries())
            io.out << entry.number << '\t' << dataKindText(entry.isString()) << '\t' << entry.name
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
