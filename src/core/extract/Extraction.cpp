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
    return {!box.isEmpty(), leadingNumber(box)};
}

} // namespace

QList<QStringView> splitCells(QStringView row, QStringView separator)
{
    if (separator.isEmpty())
        return {row};
    return row.split(separator);
}

std::optional<QStringView> selectCell(const QList<QStringView>& cells, double index)
{
    if (index < 0 || index > double(cells.size() - 1))
        return std::nullopt;
    return cells[qsizetype(index)];
}

QString cellString(QStringView cell)
{
    return decodeEscapes(cleanWebCell(cell.toString()), u"\\u"_s);
}

std::optional<double> cellNumber(std::optional<QStringView> cell)
{
    if (!cell)
        return std::nullopt;
    const double read = leadingNumber(cleanWebNumber(cell->toString()));
    // The value is what its text shows: fifteen significant digits, so that the record lines,
    // the stored float and the task lines all agree.
    return parseDouble(numberText(read)).value_or(read);
}

QString cellValue(std::optional<QStringView> cell)
{
    const std::optional<double> number = cellNumber(cell);
    return number ? numberText(*number) : u"0.00"_s;
}

QString valueText(const ExtractedRecord& record)
{
    return record.valueCell ? numberText(record.value) : u"0.00"_s;
}

QString resolveCode(const QString& rawCell, const StockLookup& lookup)
{
    const double number = leadingNumber(rawCell);
    if (number > 0)
        return (u"00000"_s + numberText(number)).right(6);
    if (isNumberText(rawCell))
        return rawCell;
    QString code = decodeEscapes(cleanWebCell(rawCell), u"\\u"_s);
    if (lookup) {
        // a code becomes part of a file name, so only six ASCII digits are taken from the list
        const QString found = lookup(code);
        if (isStockCode(found))
            code = found;
    }
    return code;
}

bool isValidCode(QStringView code)
{
    return isStockCode(code) && leadingNumber(code) > 0;
}

QString normalizeCellTime(const QString& cleaned)
{
    if (isNumberText(cleaned))
        return cleaned;
    const std::optional<QDateTime> date = readDateText(cleaned);
    return date ? normalizeTime(*date, TimeForm::Compact) : cleaned;
}

ExtractionResult extractRecords(const ImportRule& rule, const QString& sourceText,
                                const ExtractionOptions& options)
{
    ExtractionResult result;
    result.series = options.series;
    const QString& listSeparator = rule.listSeparator;
    const QString& dataSeparator = rule.dataSeparator;
    const bool json = !rule.jsonPath.isEmpty();
    JsonRowsRead jsonRows;
    if (json) {
        jsonRows = readJsonRows(sourceText, rule.jsonPath);
        if (!jsonRows.error.isEmpty()) {
            result.error = jsonRows.error;
            return result;
        }
    } else if (listSeparator.isEmpty() || dataSeparator.isEmpty() || !sourceText.contains(listSeparator)) {
        return result;
    }

    const double codeAt = leadingNumber(rule.codeIndex);
    const Index timeAt = readIndex(rule.timeIndex);
    const Index stringAt = readIndex(rule.stringIndex);
    const Index valueAt = readIndex(rule.valueIndex);
    const bool timeFromMarkers = !rule.timeStart.isEmpty() || !rule.timeEnd.isEmpty();
    const QString markerTime =
        timeFromMarkers
            ? normalizeCellTime(cleanWebCell(cutBetween(sourceText, rule.timeStart, rule.timeEnd)))
            : QString();
    SampleLabels& labels = result.labels;
    if (options.dataNumber)
        result.dataNumber = *options.dataNumber;
    // The value label shows the last row with a code; its text is made when the rows are done.
    ExtractedRecord shownValue;
    bool anyValue = false;
    const auto finish = [&] {
        if (anyValue)
            labels.value = valueText(shownValue);
        return result;
    };

    auto takeCells = [&](const QList<QStringView>& cells) {
        const std::optional<QStringView> codeCell = selectCell(cells, codeAt);
        ExtractedRecord record;
        record.code = codeCell ? resolveCode(codeCell->toString(), options.lookup) : QString();
        if (!isValidCode(record.code)) {
            labels.code.clear();
            return;
        }
        labels.code = record.code;

        if (timeFromMarkers) {
            record.time = markerTime;
        } else if (timeAt.set) {
            const std::optional<QStringView> cell = selectCell(cells, timeAt.at);
            record.time = cell ? normalizeCellTime(cleanWebCell(cell->toString())) : QString();
        }
        if (stringAt.set) {
            const std::optional<QStringView> cell = selectCell(cells, stringAt.at);
            record.stringValue = cell ? cellString(*cell) : QString();
        }
        const std::optional<double> number = cellNumber(valueAt.set ? selectCell(cells, valueAt.at) : std::nullopt);
        record.value = number.value_or(0);
        record.valueCell = number.has_value();
        labels.time = record.time;
        labels.string = record.stringValue;
        shownValue.value = record.value;
        shownValue.valueCell = record.valueCell;
        anyValue = true;

        if (options.series) {
            if (leadingNumber(record.time) > kEarliestSeriesDate)
                result.records.append(std::move(record));
        } else if (options.dataNumber) {
            result.records.append(std::move(record));
        }
    };

    auto takeRow = [&](QStringView row) {
        if (row.contains(dataSeparator))
            takeCells(splitCells(row, dataSeparator));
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
        return finish();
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
    return finish();
}

} // namespace korvesta
