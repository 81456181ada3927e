#include "Commands.h"
#include "Session.h"

#include "ImportJob.h"
#include "app/Files.h"
#include "rules/SourceList.h"

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

class ImportCommand final : public Command
{
public:
    QString name() const override { return u"import"_s; }
    QString summary() const override { return u"write the records of the named (or all) sources into TongDaXin"_s; }
    QString synopsis() const override { return u"--all | ENTRY..."_s; }
    QString details() const override
    {
        return u"Prints the task lines, oldest first. Exit code 1 when any source failed, a listed\n"
               u"file included that does not exist."_s;
    }
    QList<QCommandLineOption> options() const override
    {
        return {{u"all"_s, u"every entry of the source list"_s}};
    }
    int maxArguments() const override { return -1; }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        const bool all = args.isSet(u"all"_s);
        if (all == !args.positional.isEmpty())
            return usageError(io, *this, u"give --all or the entries to import"_s);
        Session session(globals, io);
        Workbench& bench = session.bench;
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
            failed = true;
        }
        if (missing.size() < chosen.size() || chosen.isEmpty()) {
            // The job runs here; its lines are printed as they come and not kept, so a history
            // import costs no memory for its millions of lines.
            ImportJob job(bench.batchParams());
            QObject::connect(&job, &ImportJob::taskLines, &job, [&io](const QStringList& lines) {
                for (const QString& line : lines)
                    io.out << line << "\n";
                io.out.flush();
            });
            QObject::connect(&job, &ImportJob::informed, &job,
                             [&session](const QString& message) { session.prompter.inform(message); });
            failed = !job.run().ok() || failed;
        }
        return failed ? kFailure : kSuccess;
    }
};

} // namespace

std::unique_ptr<Command> makeImportCommand()
{
    return std::make_unique<ImportCommand>();
}

} // namespace korvesta::cli
