/*
 * Tries a row rule on a sample text and returns what is to be shown: numbered cells, labels,
 * separator status lines and the verdict on an index box. Text cut by separators and JSON arrays
 * are both reduced to one list of cells, from which the labels are then picked in the same way.
 * The index check only asks for a preview through a flag; running it is left to the caller. No
 * state is kept, so each call cuts or parses the text again.
 */
#include "extract/Preview.h"

#include "extract/Cleaners.h"
#include "extract/JsonRows.h"
#include "extract/TextNumber.h"

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

// Row 1 (the second row) of a text that contains the separator.
QStringView sampleRow(QStringView text, QStringView separator)
{
    const qsizetype first = text.indexOf(separator);
    if (first < 0)
        return {};
    const qsizetype begin = first + separator.size();
    // With "|" as separator, "a|b|c" gives "b"; "a|b" gives "b" too, as a row without a closing
    // separator runs to the end of the text.
    const qsizetype end = text.indexOf(separator, begin);
    return text.sliced(begin, (end < 0 ? text.size() : end) - begin);
}

// An empty separator counts as contained in any text, so it has to be ruled out explicitly.
bool holds(const QString& text, const QString& separator)
{
    return !separator.isEmpty() && text.contains(separator);
}

// An empty separator is reported as not ok here, although previewFirstRow accepts one and takes
// the row whole.
StatusLine dataSeparatorLine(QStringView row, const QString& dataSeparator)
{
    if (dataSeparator.isEmpty())
        return {u"请设置数据分隔符"_s, false};
    if (row.contains(dataSeparator))
        return {u"数据分隔符设置成功"_s, true};
    return {u"数据分隔符设置错误"_s, false};
}

} // namespace

PreviewResult previewFirstRow(const RowRule& rule, const QString& sourceText, const SampleLabels& before,
                       const StockLookup& lookup, const QDate& today)
{
    // Starts from the earlier labels, so each early return below leaves them as they were and
    // shows only the title text.
    PreviewResult result{u"序号测试结果"_s, before};
    // These are views without text of their own: sourceText or jsonRows must stay alive and
    // unchanged until the last label is read.
    QList<QStringView> cells;
    QList<JsonRow> jsonRows; // what the cells look at
    // A parse failure and an empty array are treated alike here; the failure's message is dropped.
    if (!rule.jsonPath.isEmpty()) {
        // A JSON array has no header row: its first element is the sample.
        jsonRows = readJsonRows(sourceText, rule.jsonPath).valueOr({});
        if (jsonRows.isEmpty())
            return result;
        for (const JsonCell& cell : jsonRows.first())
            cells.append(cell.text);
        result.text = jsonRowPreview(jsonRows.first());
    } else {
        if (!holds(sourceText, rule.listSeparator))
            return result;
        const QStringView row = sampleRow(sourceText, rule.listSeparator);
        // an empty data separator is found in every row and leaves it whole
        if (!rule.dataSeparator.isEmpty() && !row.contains(rule.dataSeparator))
            return result;

        cells = splitCells(row, rule.dataSeparator);
        QString text;
        for (qsizetype i = 0; i < cells.size(); ++i)
            text.append(u'[').append(QString::number(i)).append(u']').append(cells[i]).append(u' ');
        result.text = text;
    }

    SampleLabels& labels = result.labels;
    // There is no test for an empty box as there is for time and string: leadingNumber reads an
    // empty text as 0, so cell 0 is asked for.
    const std::optional<QStringView> codeCell = selectCell(cells, leadingNumber(rule.codeIndex));
    labels.code = codeCell ? readCodeCell(codeCell->toString(), lookup, today).code : QString();
    if (!rule.timeIndex.isEmpty()) {
        const std::optional<QStringView> cell = selectCell(cells, leadingNumber(rule.timeIndex));
        // A box that is filled in but leads to no cell clears the label, while an empty box keeps
        // the old one.
        labels.time = cell ? normalizeCellTime(cleanWebCell(cell->toString()), today) : QString();
    }
    if (!rule.stringIndex.isEmpty()) {
        const std::optional<QStringView> cell = selectCell(cells, leadingNumber(rule.stringIndex));
        labels.string = cell ? cellString(*cell) : QString();
    }
    labels.value = cellValue(rule.valueIndex.isEmpty() ? std::nullopt
                                                       : selectCell(cells, leadingNumber(rule.valueIndex)));
    return result;
}

std::optional<StatusLine> listSeparatorStatus(const RowRule& rule, const QString& shownText)
{
    if (rule.listSeparator.isEmpty() || !rule.jsonPath.isEmpty())
        return std::nullopt;
    if (shownText.contains(rule.listSeparator))
        return StatusLine{u"列表分隔符设置成功"_s, true};
    return StatusLine{u"列表分隔符设置错误"_s, false};
}

// Only the sample row is tested. With "|" and ",", the text "a,b|c|d" gives the error line,
// because its sample row is "c".
std::optional<StatusLine> dataSeparatorStatus(const RowRule& rule, const QString& shownText)
{
    if (!holds(shownText, rule.listSeparator) || !rule.jsonPath.isEmpty())
        return std::nullopt;
    return dataSeparatorLine(sampleRow(shownText, rule.listSeparator), rule.dataSeparator);
}

// The checks run from the box text to the row, the data separator and the range, and the first
// that does not pass ends the call. Where there is no row to count cells in, the panel stays
// Unchanged.
IndexCheck checkIndexBox(const QString& boxName, const QString& boxText, const RowRule& rule,
                         const QString& shownText)
{
    IndexCheck check;
    if (!boxText.isEmpty() && !isNumberText(boxText)) {
        check.panel = IndexCheck::Panel::Show;
        check.panelMessage = boxName + u"只能使用数字"_s;
        return check;
    }
    qsizetype lastCell = 0;
    if (!rule.jsonPath.isEmpty()) {
        const QList<JsonRow> jsonRows = readJsonRows(shownText, rule.jsonPath).valueOr({});
        if (jsonRows.isEmpty())
            return check;
        lastCell = jsonRows.first().size() - 1;
    } else {
        if (!holds(shownText, rule.listSeparator))
            return check;
        const QStringView row = sampleRow(shownText, rule.listSeparator);
        check.dataSeparator = dataSeparatorLine(row, rule.dataSeparator);
        // The status line is already set in the result, so the caller can still show it although
        // the range was not tested.
        if (!check.dataSeparator->ok)
            return check;
        lastCell = splitCells(row, rule.dataSeparator).size() - 1;
    }
    // Compared as doubles, so a fraction is not cut off first: with three cells lastCell is 2, "2"
    // passes, and both "2.5" and "3" show the message naming 2.
    if (leadingNumber(boxText) > double(lastCell)) {
        check.panel = IndexCheck::Panel::Show;
        check.panelMessage = boxName + u"当前最多设置"_s + QString::number(lastCell);
        return check;
    }
    check.panel = IndexCheck::Panel::Hide;
    check.runPreview = true;
    return check;
}

} // namespace korvesta
