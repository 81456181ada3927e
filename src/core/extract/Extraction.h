#pragma once

#include "app/ImportRule.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace korvesta {

struct ExtractedRecord
{
    QString code;
    QString time;
    QString stringValue;
    QString value;      // NumberText of the cleaned number, or "0.00"
    QString market;     // string data only: StringMarket of the code
    QString dataNumber; // string data only

    QString seriesLine() const; // "600000|20160722,14534|"
    QString stringLine() const; // "1|600000|5|20160722机构买入|14534.000"
};

// What the sample labels beside the index boxes show (code, time, string, value).
struct SampleLabels
{
    QString code;
    QString time;
    QString string;
    QString value;
    bool operator==(const SampleLabels&) const = default;
};

using StockLookup = std::function<QString(const QString& name)>;

struct ExtractionOptions
{
    bool series = false;
    // The selected data number (string data needs one); nullopt when nothing is selected.
    std::optional<QString> dataNumber;
    bool loadingSource = false; // stop after row 5
    StockLookup lookup;         // may be empty: names then give no code
};

struct ExtractionResult
{
    QList<ExtractedRecord> records;
    SampleLabels labels;
    QStringList lines() const; // the List2 lines, series or string form
    bool series = false;
    QString error; // a JSON source whose body or path gave no rows; empty otherwise
};

// "2" Beijing (920xxx, 43xxxx, 83xxxx, 87xxxx), "1" above 500000 (Shanghai, 900xxx B shares
// included), "0" otherwise: the market of a string-data line.
QString StringMarket(QStringView code);

// A row's cells; an empty separator leaves the row whole as its one cell.
QList<QStringView> SplitCells(QStringView row, QStringView separator);
// The cell an index selects (the index box's leading number); none below 0 or past the last cell.
std::optional<QStringView> SelectCell(const QList<QStringView>& cells, double index);
// The string column: cleaned and "\u"-decoded.
QString CellString(QStringView cell);
// The value column: NumberText of the cleaned number, "0.00" when no cell is selected.
QString CellValue(std::optional<QStringView> cell);

// The code column's steps: zero-fill a positive number, or clean, decode and look up a name.
// Returns the outcome, valid or not.
QString ResolveCode(const QString& rawCell, const StockLookup& lookup);
bool IsValidCode(QStringView code);
// A time text cleaned and, when it is a date text, brought to eight digits.
QString NormalizeCellTime(const QString& cleaned);

// The record rows of a prepared source text. The caller has checked that the list separator,
// the data separator and the code index are set, and normalised the code index. A rule with a
// JSON path takes its rows from the array the path leads to, and needs no separators.
ExtractionResult ExtractRecords(const ImportRule& rule, const QString& sourceText,
                                const ExtractionOptions& options);

} // namespace korvesta
