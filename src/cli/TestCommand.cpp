/*
 * Runs a test import of one listed source and shows the records it gives. selectSource and
 * testImport leave their results in the Workbench, and the output is made from there: the
 * extraction, the task lines and the verdict of judgeRecords. In text form records go to out, task
 * lines and warnings to err; with --json they all go into one object. The exit code is success
 * only if the import ran and the verdict calls the records useful.
 */
#include "Commands.h"
#include "JsonOutput.h"
#include "Session.h"
#include "Warnings.h"

#include "net/PasswordMask.h"
#include "tdx/RecordLines.h"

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
    QList<QCommandLineOption> options() const override { return {jsonOption()}; }
    int minArguments() const override { return 1; }
    int maxArguments() const override { return 1; }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        Session session(globals, io);
        const auto entry = session.resolve(args.positional.first(), io);
        if (!entry)
            return entry.errorKind();
        Workbench& bench = session.bench;
        // testImport takes no entry; it works on the source selected here, so the selection has to
        // come first.
        bench.selectSource(*entry);
        const bool ran = bench.testImport();
        // Branches off before any record line is written, so the command puts only the JSON on
        // out.
        if (args.isSet(u"json"_s))
            return printResult(bench, ran, io);
        // A large source gives millions of lines: made on the pool, written in large blocks.
        writeRecordLines(bench.extraction(), [&io](const QList<QByteArray>& pieces) { writeUtf8(io.out, pieces); });
        for (const TaskBlock& lines : bench.tasks().blocks())
            writeUtf8(io.err, lines.utf8(TaskKinds::all(), {}, "\n"));
        // Records and task lines are out by now even if the import did not succeed; only the
        // warnings are left out then.
        if (!ran)
            return kFailure;
        return warnAboutRecords(bench, io) ? kSuccess : kFailure;
    }

private:
    // Unlike the text form, this judges the records and lists the warnings even when ran is false;
    // ok stays false then.
    static int printResult(const Workbench& bench, bool ran, Io& io)
    {
        // The records of the test import just run, not a second extraction of its own.
        const ExtractionResult& result = bench.extraction();
        const bool series = bench.catalogue().seriesSelected();
        QJsonArray records;
        for (const ExtractedRecord& record : result.records)
            records.append(recordJson(record, series ? seriesLine(record) : stringLine(record, result.dataNumber)));
        const RecordsVerdict verdict = judgeRecords(bench);
        const bool ok = ran && verdict.useful;
        printJson(io, {{u"entry"_s, maskPasswords(bench.rule().source)},
                       {u"ok"_s, ok},
                       {u"kind"_s, series ? u"series"_s : u"string"_s},
                       {u"dataNumber"_s, bench.catalogue().numberText()},
                       {u"records"_s, records},
                       {u"taskLines"_s, stringsJson(bench.taskLog())},
                       {u"warnings"_s, stringsJson(verdict.warnings)},
                       {u"error"_s, result.error}});
        return ok ? kSuccess : kFailure;
    }
};

} // namespace

std::unique_ptr<Command> makeTestCommand()
{
    return std::make_unique<TestCommand>();
}

} // namespace korvesta::cli
