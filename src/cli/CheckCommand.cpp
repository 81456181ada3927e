/*
 * Checks a TongDaXin folder, or mends it with --repair, and reports the outcome as JSON or text.
 * Both modes fill the same FolderRepair, so the reporting after them is shared. The text lines are
 * not made here: they are what the workbench added to its task log during the check or repair.
 */
#include "Commands.h"
#include "JsonOutput.h"
#include "Session.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

// Keeps the order of the problems; an empty list gives an empty array, so the key is there for a
// folder without problems too.
QJsonArray problemsJson(const QList<FolderProblem>& problems)
{
    QJsonArray out;
    for (const FolderProblem& p : problems)
        out.append(QJsonObject{{u"kind"_s, FolderProblem::kindName(p.kind)},
                               {u"path"_s, QDir::toNativeSeparators(p.path)},
                               {u"what"_s, p.what},
                               {u"effect"_s, p.effect},
                               {u"repairable"_s, p.repairable}});
    return out;
}

class CheckCommand final : public Command
{
public:
    QString name() const override { return u"check"_s; }
    QString summary() const override { return u"what TongDaXin will not read as written in its folder"_s; }
    QString synopsis() const override { return u"[--repair] [--json]"_s; }
    QString details() const override
    {
        return u"Reads the catalogue, every series file and extern_user.txt as TongDaXin reads them and\n"
               u"prints one line for each problem: the file, what is wrong, what TongDaXin does with it.\n"
               u"--repair sorts series files, keeps the first record of a repeated date and removes\n"
               u"string lines an earlier line hides, with a restore point that 'restore' undoes; it\n"
               u"never changes the catalogue. Exit code 0 when TongDaXin reads everything as written."_s;
    }
    QList<QCommandLineOption> options() const override
    {
        return {{u"repair"_s, u"mend what can be mended without guessing"_s}, jsonOption()};
    }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        Session session(globals, io);
        Workbench& bench = session.bench;
        // Marks where this run's log lines begin, so that earlier ones are not printed. With 3
        // lines present now and 5 more added by the check, sliced(3) returns those 5. This needs a
        // log that does not shrink in between.
        const qsizetype before = bench.taskLog().size();
        QJsonObject json{{u"tdxFolder"_s, QDir::toNativeSeparators(bench.tdxPath())}};
        FolderRepair repair;
        bool ok = false;
        if (args.isSet(u"repair"_s)) {
            repair = bench.repairTdxFolder();
            ok = repair.ok();
        } else {
            // Only the left part is filled by a plain check; repaired and failures stay empty, and
            // the JSON has the same keys in both modes.
            repair.left = bench.checkTdxFolder();
            ok = repair.left.clean();
        }
        json.insert(u"isTdxFolder"_s, repair.left.hasSignals);
        json.insert(u"problems"_s, problemsJson(repair.left.problems));
        json.insert(u"repaired"_s, stringsJson(repair.repaired));
        json.insert(u"failures"_s, stringsJson(repair.failures));
        json.insert(u"ok"_s, ok);
        if (args.isSet(u"json"_s)) {
            printJson(io, json);
        } else {
            for (const QString& line : bench.taskLog().sliced(before))
                io.out << line << "\n";
        }
        // The exit code follows the same flag as the "ok" key, whichever format was printed.
        return ok ? kSuccess : kFailure;
    }
};

} // namespace

std::unique_ptr<Command> makeCheckCommand()
{
    return std::make_unique<CheckCommand>();
}

} // namespace korvesta::cli
