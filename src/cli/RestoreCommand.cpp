/*
 * Undoes the last import through the Workbench and reports the outcome as task log lines or as one
 * JSON document. The plan is read before the restore runs and serves the JSON report alone;
 * restoreLastImport is called without it. The exit code follows the result of that call in both
 * output forms.
 */
#include "Commands.h"
#include "JsonOutput.h"
#include "Session.h"

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

class RestoreCommand final : public Command
{
public:
    QString name() const override { return u"restore"_s; }
    QString summary() const override { return u"undo the last batch import from its restore point"_s; }
    QString synopsis() const override { return u"[--json]"_s; }
    QString details() const override
    {
        return u"Lists what it will do, asks (or --yes), then puts every file the last import replaced\n"
               u"back and removes every file it created, in one batch. Exit code 1 when there is\n"
               u"nothing to restore or a file could not be put back."_s;
    }
    QList<QCommandLineOption> options() const override { return {jsonOption()}; }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        // The question, which lists what will be done, and its answer go to stderr; what was
        // done goes to stdout.
        Session session(globals, io, io.err);
        Workbench& bench = session.bench;
        // Has to be taken before restoreLastImport, so that "planned" tells what was to be done
        // and not what is left afterwards.
        const RestorePlan plan = bench.restorePlan();
        const bool json = args.isSet(u"json"_s);
        // The result is kept and not returned at once, because the task log is printed after a
        // failed or declined restore as well.
        const bool done = bench.restoreLastImport();
        if (json) {
            printJson(io, {{u"restored"_s, done},
                           {u"planned"_s, stringsJson(plan.lines())},
                           {u"taskLines"_s, stringsJson(bench.taskLog())}});
        } else {
            for (const QString& line : bench.taskLog())
                io.out << line << "\n";
        }
        return done ? kSuccess : kFailure;
    }
};

} // namespace

std::unique_ptr<Command> makeRestoreCommand()
{
    return std::make_unique<RestoreCommand>();
}

} // namespace korvesta::cli
