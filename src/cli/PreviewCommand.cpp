/*
 * Loads the stored rule and the text of one source and shows how the rule cuts that text. The
 * steps run in a fixed order: rule, address, text, rows, sample of one row, index checks. Text
 * output is printed as the steps go, while JSON collects the findings in one document that is
 * printed at the end or at an early exit after loading. A rule with a JSON path reads its rows
 * from JSON; another rule cuts them with its separators. In a run that reaches the index checks,
 * they decide the exit code.
 */
#include "Commands.h"
#include "JsonOutput.h"
#include "Session.h"

#include "extract/JsonRows.h"

#include "extract/StockList.h"
#include "extract/Preview.h"
#include "extract/TextNumber.h"
#include "extract/TimeText.h"
#include "net/PasswordMask.h"
#include "rules/RuleStore.h"
#include "rules/SourceList.h"

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

// Ties an index box to the rule field that holds its cell number and to the sample label that
// shows its value. Pointers to members let one loop in execute handle the boxes alike.
struct Box
{
    Workbench::IndexBox box;
    QString ImportRule::*field;
    QString SampleLabels::*label;
};

// The order here is the order of the checks and sample lines in the output.
const Box kBoxes[] = {{Workbench::IndexBox::Code, &ImportRule::codeIndex, &SampleLabels::code},
                      {Workbench::IndexBox::Time, &ImportRule::timeIndex, &SampleLabels::time},
                      {Workbench::IndexBox::String, &ImportRule::stringIndex, &SampleLabels::string},
                      {Workbench::IndexBox::Value, &ImportRule::valueIndex, &SampleLabels::value}};

// Cells a and b come out as "[0]a [1]b". The numbers count from 0 like the index options of a
// rule, so a number read here can be used there directly.
QString numberedCells(QStringView row, const QString& separator)
{
    QStringList numbered;
    const QList<QStringView> cells = splitCells(row, separator);
    for (qsizetype i = 0; i < cells.size(); ++i)
        numbered << u'[' + QString::number(i) + u']' + encodeNotation(cells[i].toString());
    return numbered.join(u' ');
}

class PreviewCommand final : public Command
{
public:
    QString name() const override { return u"preview"_s; }
    QString summary() const override { return u"the first rows of a source cut into numbered cells, with the checks"_s; }
    QString synopsis() const override { return u"ENTRY [--rows N]"_s; }
    QString details() const override
    {
        return u"Shows the text as the stored rule prepares it (a web page is fetched once, with its\n"
               u"date placeholders filled): the separator checks, the first rows cut at the data\n"
               u"separator with cell numbers from 0, the sample labels the window shows for row 1,\n"
               u"and the checks of the index boxes."_s;
    }
    QList<QCommandLineOption> options() const override
    {
        return {{u"rows"_s, u"how many rows to show (default 5)"_s, u"N"_s}, jsonOption()};
    }
    int minArguments() const override { return 1; }
    int maxArguments() const override { return 1; }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        // Kept as text so that the refusal can quote what was typed. The check comes before the
        // session is opened, so a bad value such as 0 costs no fetch.
        const QString rowsText = args.value(u"rows"_s).value_or(u"5"_s);
        if (!isNumberText(rowsText) || leadingNumber(rowsText) < 1)
            return usageError(io, *this, u"--rows takes a number above 0, not '"_s + rowsText + u"'"_s);
        const qsizetype rowCount = qsizetype(leadingNumber(rowsText));
        const bool json = args.isSet(u"json"_s);

        Session session(globals, io);
        const auto entry = session.resolve(args.positional.first(), io);
        // The error kind of resolve serves as the exit code, so the reason for the refusal reaches
        // the caller unchanged.
        if (!entry)
            return entry.errorKind();
        Workbench& bench = session.bench;
        const Result<ImportRule> stored = loadRuleFromSettings(bench.settingsPath(), *entry);
        if (!stored) {
            io.err << stored.error() << "\n";
            return kFailure;
        }
        ImportRule rule = *stored;
        QJsonObject document{{u"entry"_s, maskPasswords(*entry)}};
        QString address;
        if (SourceEntry::isWeb(*entry)) {
            // The placeholders are filled before the address is taken from the entry, so the
            // address shown has its dates in place. Masking comes last, and the masked form goes
            // into both outputs.
            address = maskPasswords(SourceEntry::address(fillTimePlaceholders(*entry, bench.now())));
            document.insert(u"address"_s, address);
            if (!json)
                io.out << "address: " << address << "\n";
        }
        QStringList warnings;
        // Loading may add warnings and lines to the task log. Both go to stderr below, so that
        // with --json stdout holds nothing but the document.
        const QString text = bench.loadSourceText(rule, &warnings);
        for (const QString& line : bench.taskLog())
            io.err << line << "\n";
        for (const QString& line : std::as_const(warnings))
            io.err << "warning: " << maskPasswords(line) << "\n";
        // size() counts UTF-16 units, so a character outside the basic plane counts as two.
        document.insert(u"characters"_s, text.size());
        if (!json)
            io.out << "text: " << text.size() << " characters\n";

        QJsonArray rows;
        // The JSON path decides the mode. With one set, the separator checks are skipped and rows
        // come from readJsonRows.
        if (!rule.jsonPath.isEmpty()) {
            const Result<QList<JsonRow>> read = readJsonRows(text, rule.jsonPath);
            if (!read) {
                // The document built so far is still printed with the error added, so a caller
                // with --json gets valid JSON along with the failure code.
                document.insert(u"error"_s, read.error());
                if (json)
                    printJson(io, document);
                else
                    io.out << read.error() << "\n";
                return kFailure;
            }
            const QList<JsonRow>& jsonRows = *read;
            // std::min covers a body with fewer rows than asked for: 5 wanted and 3 present shows
            // rows 0 to 2.
            for (qsizetype i = 0; i < std::min(rowCount, jsonRows.size()); ++i) {
                QJsonArray cells;
                for (const JsonCell& cell : jsonRows[i])
                    cells.append(QJsonObject{{u"key"_s, cell.key}, {u"text"_s, cell.text}});
                rows.append(cells);
                if (!json)
                    io.out << "row " << i << ": " << encodeNotation(jsonRowPreview(jsonRows[i])) << "\n";
            }
            if (jsonRows.size() > rowCount && !json)
                io.out << "(" << jsonRows.size() << " rows)\n";
            // The full number of rows, while "rows" holds at most as many as --rows asked for.
            // With 12 rows and the default of 5, rowCount is 12 and "rows" has 5 items.
            document.insert(u"rowCount"_s, jsonRows.size());
        } else {
            // No status means there is nothing to say about the separator yet, and the hint to set
            // one takes its place. The JSON key is therefore present in this mode whatever the
            // rule holds.
            const auto listStatus = listSeparatorStatus(rule, text);
            const QString listLine =
                listStatus ? listStatus->text : u"请设置列表分隔符 (save-rule --list-sep)"_s;
            document.insert(u"listSeparatorStatus"_s, listLine);
            if (!json)
                io.out << listLine << "\n";
            // Unlike the list separator, a missing status here gives no line and no JSON key.
            if (const auto status = dataSeparatorStatus(rule, text)) {
                document.insert(u"dataSeparatorStatus"_s, status->text);
                if (!json)
                    io.out << status->text << "\n";
            }
            // Without a list separator that occurs in the text there are no rows to cut, so the
            // first 200 characters are shown to help choose one. This exit counts as success and
            // skips the sample and the index checks; its JSON has "start" but no "rows", "sample",
            // "checks" or "ok".
            if (rule.listSeparator.isEmpty() || !text.contains(rule.listSeparator)) {
                document.insert(u"start"_s, text.left(200));
                if (json)
                    printJson(io, document);
                else
                    io.out << "row 0: " << encodeNotation(text.left(200)) << (text.size() > 200 ? "..." : "")
                           << "\n";
                return kSuccess;
            }

            // The pieces are views into text, which has to outlive them. Empty pieces are kept, so
            // a text that ends with the separator has an empty last row: "a;b;" cut at ";" counts
            // as 3 rows.
            const QList<QStringView> split = QStringView(text).split(rule.listSeparator);
            for (qsizetype i = 0; i < std::min(rowCount, split.size()); ++i) {
                QJsonArray cells;
                for (const QStringView cell : splitCells(split[i], rule.dataSeparator))
                    cells.append(QJsonObject{{u"text"_s, cell.toString()}});
                rows.append(cells);
                if (!json)
                    io.out << "row " << i << ": " << numberedCells(split[i], rule.dataSeparator) << "\n";
            }
            if (split.size() > rowCount && !json)
                io.out << "(" << split.size() << " rows)\n";
            document.insert(u"rowCount"_s, split.size());
        }
        document.insert(u"rows"_s, rows);

        // A named local because the lambda below holds it by reference during the call.
        StockCodeMap stocks = bench.stockCodes();
        const PreviewResult preview =
            previewFirstRow(rule, text, SampleLabels{}, [&stocks](const QString& name) { return stocks.lookup(name); },
                            bench.now().date());
        // This text in the preview is taken as the sign that there is no sample, so the wording
        // has to stay the same as the one previewFirstRow gives.
        const bool sampled = preview.text != u"序号测试结果";
        // The row number depends on the mode and counts like the "row N" lines above.
        if (sampled && !json)
            io.out << (rule.jsonPath.isEmpty() ? "sample, row 1:\n" : "sample, row 0:\n");
        bool fine = true;
        QJsonObject sample;
        QJsonArray checks;
        for (const Box& box : kBoxes) {
            const QString boxName = Workbench::indexBoxName(box.box);
            const QString& index = rule.*box.field;
            const IndexCheck check = checkIndexBox(boxName, index, rule, text);
            // A complaint takes the place of the box's sample value and turns the exit code into a
            // failure. The loop goes on, so the remaining boxes are still reported.
            if (check.panel == IndexCheck::Panel::Show) {
                checks.append(check.panelMessage);
                if (!json)
                    io.out << "  " << check.panelMessage << "\n";
                fine = false;
                continue;
            }
            // An empty index means the rule does not use that cell, so it is left out. The code
            // box is the exception and goes on to the sample even when its index is empty.
            if (index.isEmpty() && box.box != Workbench::IndexBox::Code)
                continue;
            if (sampled) {
                sample.insert(boxName, preview.labels.*box.label);
                if (!json)
                    io.out << "  " << boxName << ' ' << index << ": " << preview.labels.*box.label << "\n";
            }
        }
        // Without a sample the "sample" object is still present but empty, so a reader of the JSON
        // finds the same keys in either case.
        if (json) {
            document.insert(u"sample"_s, sample);
            document.insert(u"checks"_s, checks);
            document.insert(u"ok"_s, fine);
            printJson(io, document);
        }
        return fine ? kSuccess : kFailure;
    }
};

} // namespace

std::unique_ptr<Command> makePreviewCommand()
{
    return std::make_unique<PreviewCommand>();
}

} // namespace korvesta::cli
