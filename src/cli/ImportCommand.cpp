#include "Commands.h"
#include "Session.h"

#include "ImportJob.h"
#include "app/Files.h"
#include "rules/SourceList.h"
#include "tdx/DataCatalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

// Which lines --quiet keeps: those that say something failed or was refused. Only what is
// printed depends on it; the exit code comes from the job's result.
bool isFailureLine(const QString& line)
{
    static const QStringList prefixes = {u"导入失败 "_s, u"数据错误 "_s,  u"错误行:"_s,       u"备份文件出错 "_s,
                                         u"文件不存在 "_s, u"写入失败 "_s, u"创建目录出错 "_s};
    for (const QString& prefix : prefixes) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

// Appends to the log through a whole-file replacement, so a crash leaves the old log or the new one.
bool appendLog(const QString& path, const QStringList& lines, Io& io)
{
    QByteArray bytes;
    if (QFileInfo(path).isFile()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            io.err << "写入失败 " << QDir::toNativeSeparators(path) << ' ' << file.errorString() << "\n";
            return false;
        }
        bytes = file.readAll();
    }
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    QString error;
    if (!writeWholeFile(path, bytes, &error)) {
        io.err << "写入失败 " << QDir::toNativeSeparators(path) << ' ' << error << "\n";
        return false;
    }
    return true;
}

class ImportCommand final : public Command
{
public:
    QString name() const override { return u"import"_s; }
    QString summary() const override { return u"write the records of the named (or all) sources into TongDaXin"_s; }
    QString synopsis() const override { return u"--all | ENTRY..."_s; }
    QString details() const override
    {
        return u"Prints the task lines, oldest first. Exit code 1 when any source failed, a listed\n"
               u"file included that does not exist.\n"
               u"--log FILE appends every task line, after its local time (yyyy-MM-dd HH:mm:ss), to FILE\n"
               u"in UTF-8, so an unattended run leaves a trace."_s;
    }
    QList<QCommandLineOption> options() const override
    {
        return {{u"all"_s, u"every entry of the source list"_s},
                {u"log"_s, u"append the task lines with their time to FILE"_s, u"FILE"_s}};
    }
    int maxArguments() const override { return -1; }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        const bool all = args.isSet(u"all"_s);
        if (all == !args.positional.isEmpty())
            return usageError(io, *this, u"give --all or the entries to import"_s);
        Session session(globals, io);
        Workbench& bench = session.bench;
        const std::optional<QString> logPath = args.value(u"log"_s);
        QStringList logLines;
        const auto logLine = [&](const QString& line) {
            if (logPath)
                logLines.append(bench.now().toString(u"yyyy-MM-dd HH:mm:ss"_s) + u' ' + line);
        };
        QObject::connect(&bench, &Workbench::taskLineAdded, &bench, logLine);
        const auto finish = [&](int code) {
            if (logPath && !appendLog(QFileInfo(*logPath).absoluteFilePath(), logLines, io))
                return code == kSuccess ? int(kFailure) : code;
            return code;
        };
        // Without the catalogue every source would fail with advice about its separators.
        const QString folder = toQtPath(bench.tdxFolder());
        if (!fileExists(catalogueFilePath(folder))) {
            io.out << "导入失败 no TongDaXin catalogue " << QDir::toNativeSeparators(catalogueFilePath(folder))
                   << " (the TongDaXin folder is " << QDir::toNativeSeparators(folder)
                   << "; give --tdx-folder)\n";
            logLine(u"导入失败 no TongDaXin catalogue "_s + QDir::toNativeSeparators(catalogueFilePath(folder)));
            return finish(kFailure);
        }
        const QStringList listed = session.listedEntries();
        QStringList chosen;
        if (all) {
            chosen = listed;
        } else {
            for (const QString& argument : args.positional) {
                const auto entry = session.resolve(argument, io);
                if (!entry)
                    return kUsage;
                chosen << *entry;
            }
        }
        // The window leaves a vanished file out of its list at start-up; here it is a failure.
        QStringList missing;
        const QStringList entries = bench.sourceEntries();
        for (const QString& entry : chosen) {
            const qsizetype at = entries.indexOf(entry);
            if (at >= 0)
                bench.setTicked(int(at), true);
            else
                missing << entry;
        }
        bool failed = false;
        for (const QString& entry : missing) {
            io.out << "文件不存在 " << entry << "\n";
            logLine(u"文件不存在 "_s + entry);
            failed = true;
        }
        if (missing.size() < chosen.size() || chosen.isEmpty()) {
            // The job runs here; its lines are printed as they come and not kept (unless they
            // go to a log), so a history import costs no memory for its millions of lines.
            ImportJob job(bench.batchParams());
            QObject::connect(&job, &ImportJob::taskLines, &job, [&](const QStringList& lines) {
                for (const QString& line : lines) {
                    if (!globals.quiet || isFailureLine(line))
                        io.out << line << "\n";
                    logLine(line);
                }
                io.out.flush();
            });
            QObject::connect(&job, &ImportJob::informed, &job,
                             [&session](const QString& message) { session.prompter.inform(message); });
            failed = !job.run().ok() || failed;
        }
        return finish(failed ? kFailure : kSuccess);
    }
};

} // namespace

std::unique_ptr<Command> makeImportCommand()
{
    return std::make_unique<ImportCommand>();
}

} // namespace korvesta::cli
