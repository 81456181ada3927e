#include "BackgroundOutput.h"
#include "Commands.h"
#include "ImportLog.h"
#include "ImportReport.h"
#include "JsonOutput.h"
#include "Session.h"

#include "ImportJob.h"
#include "app/Files.h"
#include "net/PasswordMask.h"
#include "rules/SourceList.h"
#include "tdx/DataCatalogue.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

class ImportCommand final : public Command
{
public:
    QString name() const override { return u"import"_s; }
    QString summary() const override { return u"write the records of the named (or all) sources into TongDaXin"_s; }
    QString synopsis() const override { return u"--all | ENTRY... [--dry-run] [--json] [--log FILE]"_s; }
    QString details() const override
    {
        return u"Prints the task lines, oldest first. After each source a line\n"
               u"  summary ENTRY: N added, N replaced, N unchanged, N rejected, N dropped for an unknown code\n"
               u"(rows whose code cell names no stock), and after the run a line 'total: ...'. A source\n"
               u"that gives no record or only zero values gets 'warning: ' lines naming the likely cause.\n"
               u"With --quiet only the summary, warning and failure lines are printed.\n"
               u"Exit code 1 when any source failed or a record was refused, a listed file included that\n"
               u"does not exist.\n"
               u"--dry-run does everything up to the writing and prints what would change: the records\n"
               u"added or replaced, 'would create FILE', 'would change FILE', the lines of the string\n"
               u"data file replaced or added. It writes nothing, not even the restore point.\n"
               u"--json prints the result as one JSON document: per source its state, counts, files and\n"
               u"failures, and the totals.\n"
               u"--log FILE appends every line printed (all of them, also with --quiet), after its local\n"
               u"time (yyyy-MM-dd HH:mm:ss), to FILE in UTF-8, so an unattended run leaves a trace."_s;
    }
    QList<QCommandLineOption> options() const override
    {
        return {{u"all"_s, u"every entry of the source list"_s},
                {u"dry-run"_s, u"print what would change, write nothing"_s},
                jsonOption(),
                {u"log"_s, u"append the lines with their time to FILE"_s, u"FILE"_s}};
    }
    int maxArguments() const override { return -1; }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        const bool all = args.isSet(u"all"_s);
        if (all == !args.positional.isEmpty())
            return usageError(io, *this, u"give --all or the entries to import"_s);
        const bool dryRun = args.isSet(u"dry-run"_s);
        const bool json = args.isSet(u"json"_s);
        Session session(globals, io);
        Workbench& bench = session.bench;
        const std::optional<QString> logPath = args.value(u"log"_s);
        // Written as the lines come, and put in place when the run ends.
        std::optional<ImportLog> log;
        if (logPath)
            log.emplace(*logPath, [&bench] { return bench.now(); });
        const auto logLine = [&](const QString& line) {
            if (log)
                log->add(line);
        };
        // The task lines go out while the run goes on; whatever else is printed waits for them,
        // so that the lines stand in the order they were told, on stdout and stderr alike.
        BackgroundOutput background(io.out);
        bool streamHolds = false; // lines of our own in the stream, not yet on its device
        // A line of this command's own: printed unless --json, or --quiet keeps only what
        // matters; always logged.
        const auto say = [&](const QString& text, bool keptWhenQuiet) {
            const QString line = maskPasswords(text);
            if (!json && (!globals.quiet || keptWhenQuiet)) {
                background.drain();
                io.out << line << "\n";
                streamHolds = true;
            }
            logLine(line);
        };
        // The task lines, by their kinds: --quiet keeps those that say what went wrong, and
        // makes no others.
        const TaskKinds printed = json ? TaskKinds() : globals.quiet ? kProblemKinds : TaskKinds::all();
        const auto tell = [&](const TaskBlock& lines) {
            if (std::exchange(streamHolds, false))
                io.out.flush(); // nothing is being written now: say() waited
            background.write(lines.utf8(printed, {}, "\n"));
            if (log)
                log->add(lines);
        };
        QObject::connect(&bench, &Workbench::taskLinesAdded, &bench, [&](const TaskBlock& lines) {
            if (log)
                log->add(lines);
        });
        // Why the log could not be written, or nothing; said on stderr, and a run without its log failed.
        const auto writeLog = [&]() -> QString {
            if (!log)
                return {};
            const Status written = log->finish();
            background.drain();
            if (!written)
                io.err << written.error() << "\n";
            return written.error();
        };
        // A run that cannot start: the line printed (with a hint) and logged.
        const auto refuseRun = [&](const QString& line, const QString& hint) {
            if (json)
                printJson(io, {{u"ok"_s, false}, {u"dryRun"_s, dryRun}, {u"error"_s, line}});
            else
                io.out << line << hint << "\n";
            logLine(line);
            writeLog();
            return kFailure;
        };
        // Without the catalogue every source would fail with advice about its separators.
        const QString folder = bench.tdxPath();
        if (!fileExists(catalogueFilePath(folder)))
            return refuseRun(u"导入失败 no TongDaXin catalogue "_s + QDir::toNativeSeparators(catalogueFilePath(folder)),
                             u" (the TongDaXin folder is "_s + QDir::toNativeSeparators(folder) +
                                 u"; give --tdx-folder)"_s);
        QStringList chosen;
        if (all) {
            const Result<QStringList> listed = session.listedEntries();
            if (!listed)
                return refuseRun(listed.error(), {});
            chosen = *listed;
        } else {
            for (const QString& argument : args.positional) {
                const auto entry = session.resolve(argument, io);
                if (!entry)
                    return entry.errorKind();
                chosen << *entry;
            }
        }
        chosen.removeDuplicates();
        // The window leaves a vanished file out of its list at start-up; here it is a failure.
        QList<SourceResult> missing;
        QList<TaskBlock> missingLines;
        const QStringList entries = bench.sources().entries();
        for (const QString& entry : chosen) {
            const qsizetype at = entries.indexOf(entry);
            if (at >= 0)
                bench.sources().setTicked(int(at), true);
            else
                missing.append(missingSource(entry, &missingLines.emplace_back()));
        }
        for (qsizetype i = 0; i < missing.size(); ++i) {
            tell(missingLines.at(i));
            say(sourceSummaryLine(missing.at(i), dryRun), true);
        }
        QList<SourceResult> done;
        // An empty list imports nothing; the window says so in a message box, a scheduled run
        // needs the exit code to say it.
        bool ok = missing.isEmpty() && !chosen.isEmpty();
        bool cancelled = false;
        if (missing.size() < chosen.size() || chosen.isEmpty()) {
            // The job runs here; its lines are printed as they come and not kept (unless they
            // go to a log), so a history import costs no memory for its millions of lines.
            ImportJobParams params = bench.batchParams();
            params.dryRun = dryRun;
            ImportJob job(params);
            QObject::connect(&job, &ImportJob::taskLines, &job, tell);
            QObject::connect(&job, &ImportJob::sourceDone, &job, [&](const SourceResult& source) {
                for (const QString& warning : source.allWarnings())
                    say(u"warning: "_s + warning, true);
                if (dryRun) {
                    for (const QString& line : dryRunChangeLines(source))
                        say(line, false);
                }
                say(sourceSummaryLine(source, dryRun), true);
            });
            QObject::connect(&job, &ImportJob::informed, &job, [&](const QString& message) {
                background.drain();
                io.out.flush();
                session.prompter.inform(message);
            });
            const ImportJobResult result = job.run();
            ok = result.ok() && ok;
            cancelled = result.cancelled;
            done = result.sources;
        }
        // In the order they were asked for.
        QList<SourceResult> sources;
        for (const QString& entry : std::as_const(chosen)) {
            for (const QList<SourceResult>* list : {&missing, &done}) {
                for (const SourceResult& source : *list) {
                    if (source.entry == entry) {
                        sources.append(source);
                        break;
                    }
                }
            }
        }
        say(totalsLine(sources, dryRun), true);
        const QString logFailure = writeLog();
        ok = ok && logFailure.isEmpty();
        background.drain();
        if (json) {
            QJsonObject document = importResultJson(sources, ok, dryRun, cancelled);
            if (!logFailure.isEmpty())
                document.insert(u"error"_s, logFailure);
            printJson(io, document);
        }
        return ok ? kSuccess : kFailure;
    }
};

} // namespace

std::unique_ptr<Command> makeImportCommand()
{
    return std::make_unique<ImportCommand>();
}

} // namespace korvesta::cli
