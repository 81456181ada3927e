#include "Commands.h"
#include "Session.h"

#include "extract/StockList.h"
#include "extract/Preview.h"
#include "extract/TextNumber.h"
#include "extract/TimeText.h"
#include "rules/RuleStore.h"
#include "rules/SourceList.h"

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

struct Box
{
    Workbench::IndexBox box;
    QString ImportRule::*field;
    QString SampleLabels::*label;
};

const Box kBoxes[] = {{Workbench::IndexBox::Code, &ImportRule::codeIndex, &SampleLabels::code},
                      {Workbench::IndexBox::Time, &ImportRule::timeIndex, &SampleLabels::time},
                      {Workbench::IndexBox::String, &ImportRule::stringIndex, &SampleLabels::string},
                      {Workbench::IndexBox::Value, &ImportRule::valueIndex, &SampleLabels::value}};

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
        return {{u"rows"_s, u"how many rows to show (default 5)"_s, u"N"_s}};
    }
    int minArguments() const override { return 1; }
    int maxArguments() const override { return 1; }
    int execute(const Globals& globals, const Arguments& args, Io& io) override
    {
        const QString rowsText = args.value(u"rows"_s).value_or(u"5"_s);
        if (!isNumberText(rowsText) || leadingNumber(rowsText) < 1)
            return usageError(io, *this, u"--rows takes a number above 0, not '"_s + rowsText + u"'"_s);
        const qsizetype rowCount = qsizetype(leadingNumber(rowsText));

        Session session(globals, io);
        const auto entry = session.resolve(args.positional.first(), io);
        if (!entry)
            return kUsage;
        Workbench& bench = session.bench;
        const ImportRule rule = loadRuleFromSettings(bench.settingsPath(), *entry);
        if (SourceEntry::isWeb(*entry))
            io.out << "address: " << SourceEntry::address(fillTimePlaceholders(*entry, bench.now())) << "\n";
        const QString text = bench.loadSourceText(*entry, rule.filterPattern, rule.contentStart, rule.contentEnd);
        io.out << "text: " << text.size() << " characters\n";

        if (const auto status = listSeparatorStatus(rule, text))
            io.out << status->text << "\n";
        else
            io.out << "请设置列表分隔符 (save-rule --list-sep)\n";
        if (const auto status = dataSeparatorStatus(rule, text))
            io.out << status->text << "\n";
        if (rule.listSeparator.isEmpty() || !text.contains(rule.listSeparator)) {
            io.out << "row 0: " << encodeNotation(text.left(200)) << (text.size() > 200 ? "..." : "") << "\n";
            return kSuccess;
        }

        const QList<QStringView> rows = QStringView(text).split(rule.listSeparator);
        for (qsizetype i = 0; i < std::min(rowCount, rows.size()); ++i)
            io.out << "row " << i << ": " << numberedCells(rows[i], rule.dataSeparator) << "\n";
        if (rows.size() > rowCount)
            io.out << "(" << rows.size() << " rows)\n";

        StockCodeMap stocks(bench.appFolder());
        const PreviewResult preview =
            previewFirstRow(rule, text, SampleLabels{}, [&stocks](const QString& name) { return stocks.lookup(name); });
        if (preview.text != u"序号测试结果")
            io.out << "sample, row 1:\n";
        bool fine = true;
        for (const Box& box : kBoxes) {
            const QString boxName = Workbench::indexBoxName(box.box);
            const QString& index = rule.*box.field;
            const IndexCheck check = checkIndexBox(boxName, index, rule, text);
            if (check.panel == IndexCheck::Panel::Show) {
                io.out << "  " << check.panelMessage << "\n";
                fine = false;
                continue;
            }
            if (index.isEmpty() && box.box != Workbench::IndexBox::Code)
                continue;
            if (preview.text != u"序号测试结果")
                io.out << "  " << boxName << ' ' << index << ": " << preview.labels.*box.label << "\n";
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
