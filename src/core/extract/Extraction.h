#pragma once

#include "extract/JsonRows.h"
#include "extract/RowRule.h"

#include <QDate>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace korvesta {

// One row as extraction yields it; lines are made from it only where they are shown.
struct ExtractedRecord
{
    QString code; // six ASCII digits
    QString time; // cleaned; eight digits when it was a date text
    QString stringValue;
    double value = 0;       // the number as its fifteen-digit text reads
    bool valueCell = false; // false when no value cell was selected: shown as "0.00"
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

// A series record dated on or before this day is not taken.
inline constexpr quint32 kEarliestSeriesDate = 19600101;

using StockLookup = std::function<QString(const QString& name)>;

struct ExtractionOptions
{
    bool series = false;
    // The selected data number (string data needs one); nullopt when nothing is selected.
    std::optional<QString> dataNumber;
    bool loadingSource = false; // stop after row 5
    StockLookup lookup;         // may be empty: names then give no code
    QDate today;                // the run's day: a month and day alone are of its year
    // Looked at between rows: a stopped test import of millions of rows ends early, its records
    // not to be used.
    const std::atomic<bool>* cancel = nullptr;
};

struct ExtractionResult
{
    QList<ExtractedRecord> records;
    SampleLabels labels;
    bool series = false;
    QString dataNumber; // of string data: the selected data number
    QString error; // a JSON source whose body or path gave no rows; empty otherwise
    // Rows refused for a cell no record can hold (a code of more than six digits, a series date
    // that is no calendar day, a value cell without a number or past a float), each as the text
    // that was refused.
    QStringList dataErrors;
    // Rows cut into cells whose code cell gave no valid code: a name stock.dat does not list, an
    // empty cell, a header such as 代码. They give no record and no line.
    qsizetype unknownCodes = 0;
};

// A row's cells; an empty separator leaves the row whole as its one cell.
QList<QStringView> splitCells(QStringView row, QStringView separator);
// The cell an index selects (the index box's leading number); none below 0 or past the last cell.
std::optional<QStringView> selectCell(const QList<QStringView>& cells, double index);
// The string column: cleaned and "\u"-decoded.
QString cellString(QStringView cell);
// The value column: the first number of the cell as its fifteen-digit text reads, 0 for a cell
// that is blank once cleaned; nullopt when the cell holds no number, or one past a float.
std::optional<double> readValueCell(QStringView cell);
// Its text for the sample label: numberText of the number, "0.00" when no cell is selected,
// empty for a cell no record takes.
QString cellValue(std::optional<QStringView> cell);
QString valueText(const ExtractedRecord& record);

// Whether a series time text names a calendar day after the earliest one taken.
bool isSeriesDate(QStringView time);

// What a code cell gives: the code column's steps (an exchange-marked code such as SH600000 or
// 000001.XSHE taken as its six digits; a number zero-filled, or of seven digits cut to its last
// six; anything else cleaned, decoded and looked up as a name), with the outcome valid or not.
// A cell that cannot be a code without naming another stock (a date, a number of eight or more
// digits or in exponent form) is refused: the text says why.
struct CodeCell
{
    QString code;
    QString refusal;
};
CodeCell readCodeCell(const QString& rawCell, const StockLookup& lookup, const QDate& today = {});
bool isValidCode(QStringView code);
// A time text cleaned and, when it is a date text, brought to eight digits; a month and day
// alone need today.
QString normalizeCellTime(const QString& cleaned, const QDate& today = {});

// Empties every record on the pool. Their texts are shared with records made on other threads:
// one thread letting go of a million of them would wait on each text's count in turn.
void emptyRecords(QList<ExtractedRecord>& records);

// The rows of a source text given a piece at a time, in order, each piece cut anywhere: the row
// a piece leaves unfinished waits for the next. The pieces together give what extractRecords
// gives for the whole text, so a large source need not be held at once. The rule is checked as
// extractRecords' caller checks it; a glance (loadingSource) is given its text as one piece.
class RecordExtractor
{
public:
    // markerSource: the whole text, where the rule cuts the time from it between its markers.
    RecordExtractor(const RowRule& rule, const ExtractionOptions& options, const QString& markerSource = {});
    ~RecordExtractor();
    RecordExtractor(const RecordExtractor&) = delete;
    RecordExtractor& operator=(const RecordExtractor&) = delete;

    // The records of the rows this piece completes; `last` marks the piece that ends the text.
    QList<ExtractedRecord> add(QStringView piece, bool last);
    // Takes back, empty, records add() gave once they are used: the next piece's go into their
    // room, which a history import would otherwise make and give back to the system every piece.
    void recycle(QList<ExtractedRecord>& records);
    // The records of a JSON source's rows.
    QList<ExtractedRecord> addJsonRows(const QList<JsonRow>& rows);
    // What the text gave besides its records: the refused rows in row order, the rows of unknown
    // codes, the labels.
    ExtractionResult finish() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The record rows of a prepared source text. The caller has checked that the list separator,
// the data separator and the code index are set, and normalised the code index. A rule with a
// JSON path takes its rows from the array the path leads to, and needs no separators.
ExtractionResult extractRecords(const RowRule& rule, const QString& sourceText,
                                const ExtractionOptions& options);

} // namespace korvesta
