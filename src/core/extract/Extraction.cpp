#include "extract/Extraction.h"

#include "app/StockCodes.h"
#include "extract/Cleaners.h"
#include "extract/JsonRows.h"
#include "extract/TextNumber.h"
#include "extract/TimeText.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

struct Index
{
    bool set = false;
    double at = 0;
};

Index readIndex(const QString& box)
{
    return {!box.isEmpty(), LeadingNumber(box)};
}

} // namespace

QString ExtractedRecord::seriesLine() const
{
    return code + u'|' + time + u',' + value + u'|';
}

QString ExtractedRecord::stringLine() const
{
    return market + u'|' + code + u'|' + dataNumber + u'|' + time + stringValue + u'|' +
           ThreeDecimals(LeadingNumber(value));
}

QStringList ExtractionResult::lines() const
{
    QStringList out;
    out.reserve(records.size());
    for (const ExtractedRecord& record : records)
        out.append(series ? record.seriesLine() : record.stringLine());
    return out;
}

QString StringMarket(QStringView code)
{
    if (code.startsWith(u"920"_s) || code.startsWith(u"43"_s) || code.startsWith(u"83"_s) ||
        code.startsWith(u"87"_s))
        return u"2"_s;
    return LeadingNumber(code) > 500000 ? u"1"_s : u"0"_s;
}

QList<QStringView> SplitCells(QStringView row, QStringView separator)
{
    if (separator.isEmpty())
        return {row};
    return row.split(separator);
}

std::optional<QStringView> SelectCell(const QList<QStringView>& cells, double index)
{
    if (index < 0 || index > double(cells.size() - 1))
        return std::nullopt;
    return cells[qsizetype(index)];
}

QString CellString(QStringView cell)
{
    return UniToChi(网页数据整理(cell.toString()), u"\\u"_s);
}

QString CellValue(std::optional<QStringView> cell)
{
    if (!cell)
        return u"0.00"_s;
    return NumberText(LeadingNumber(网页数据整理数值(cell->toString())));
}

QString ResolveCode(const QString& rawCell, const StockLookup& lookup)
{
    const double number = LeadingNumber(rawCell);
    if (number > 0)
        return (u"00000"_s + NumberText(number)).right(6);
    if (IsNumberText(rawCell))
        return rawCell;
    QString code = UniToChi(网页数据整理(rawCell), u"\\u"_s);
    if (lookup) {
        // a code becomes part of a file name, so only six ASCII digits are taken from the list
        const QString found = lookup(code);
        if (IsStockCode(found))
            code = found;
    }
    return code;
}

bool IsValidCode(QStringView code)
{
    return IsStockCode(code) && LeadingNumber(code) > 0;
}

QString NormalizeCellTime(const QString& cleaned)
{
    if (IsNumberText(cleaned))
        return cleaned;
    const std::optional<QDateTime> date = ReadDateText(cleaned);
    return date ? NormalizeTime(*date, 5) : cleaned;
}

ExtractionResult ExtractRecords(const ImportRule& rule, const QString& sourceText,
                                const ExtractionOptions& options)
{
    ExtractionResult result;
    result.series = options.series;
    const QString& listSeparator = rule.listSeparator;
    const QString& dataSeparator = rule.dataSeparator;
    const bool json = !rule.jsonPath.isEmpty();
    JsonRowsRead jsonRows;
    if (json) {
        jsonRows = ReadJsonRows(sourceText, rule.jsonPath);
        if (!jsonRows.error.isEmpty()) {
            result.error = jsonRows.error;
            return result;
        }
    } else if (listSeparator.isEmpty() || dataSeparator.isEmpty() || !sourceText.contains(listSeparator)) {
        return result;
    }

    const double codeAt = LeadingNumber(rule.codeIndex);
    const Index timeAt = readIndex(rule.timeIndex);
    const Index stringAt = readIndex(rule.stringIndex);
    const Index valueAt = readIndex(rule.valueIndex);
    const bool timeFromMarkers = !rule.timeStart.isEmpty() || !rule.timeEnd.isEmpty();
    const QString markerTime =
        timeFromMarkers
            ? NormalizeCellTime(网页数据整理(CutBetween(sourceText, rule.timeStart, rule.timeEnd)))
            : QString();
    SampleLabels& labels = result.labels;

    auto takeCells = [&](const QList<QStringView>& cells) {
        const std::optional<QStringView> codeCell = SelectCell(cells, codeAt);
        ExtractedRecord record;
        record.code = codeCell ? ResolveCode(codeCell->toString(), options.lookup) : QString();
        if (!IsValidCode(record.code)) {
            labels.code.clear();
            return;
        }
        labels.code = record.code;

        if (timeFromMarkers) {
            record.time = markerTime;
        } else if (timeAt.set) {
            const std::optional<QStringView> cell = SelectCell(cells, timeAt.at);
            record.time = cell ? NormalizeCellTime(网页数据整理(cell->toString())) : QString();
        }
        if (stringAt.set) {
            const std::optional<QStringView> cell = SelectCell(cells, stringAt.at);
            record.stringValue = cell ? CellString(*cell) : QString();
        }
        record.value = CellValue(valueAt.set ? SelectCell(cells, valueAt.at) : std::nullopt);
        labels.time = record.time;
        labels.string = record.stringValue;
        labels.value = record.value;

        if (options.series) {
            if (LeadingNumber(record.time) > 19600101)
                result.records.append(std::move(record));
        } else if (options.dataNumber) {
            record.market = StringMarket(record.code);
            record.dataNumber = *options.dataNumber;
            result.records.append(std::move(record));
        }
    };

    auto takeRow = [&](QStringView row) {
        if (row.contains(dataSeparator))
            takeCells(SplitCells(row, dataSeparator));
    };

    if (json) {
        QList<QStringView> cells;
        for (qsizetype rowNumber = 0; rowNumber < jsonRows.rows.size(); ++rowNumber) {
            cells.clear();
            for (const JsonCell& cell : jsonRows.rows[rowNumber])
                cells.append(cell.text);
            takeCells(cells);
            if (options.loadingSource && rowNumber > 4)
                break;
        }
        return result;
    }

    const QStringView text = sourceText;
    qsizetype begin = 0;
    for (qsizetype rowNumber = 0;; ++rowNumber) {
        const qsizetype end = text.indexOf(listSeparator, begin);
        takeRow(text.sliced(begin, (end < 0 ? text.size() : end) - begin));
        // while a source is being loaded rows 0 to 5 are enough for a glance
        if (end < 0 || (options.loadingSource && rowNumber > 4))
            break;
        begin = end + listSeparator.size();
    }
    return result;
}

} // namespace korvesta
