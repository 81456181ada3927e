#pragma once

#include "extract/Extraction.h"

#include <QStringList>

namespace korvesta {

// What an extraction gave, as far as a warning needs it.
struct RecordTally
{
    qsizetype records = 0;
    bool allZero = true; // every value is 0 (or there is no record)
};

// A text as the command line writes it: quoted, line breaks and tabs as \r \n \t, at most 60
// characters.
QString quotedText(QStringView text);

RecordTally tallyRecords(const QList<ExtractedRecord>& records);

// The filter that removes every tag but the row and cell ends, and every blank.
inline constexpr char16_t kMarkupFilter[] = u"<(?!/t[dr]>)[^>]*>|\\s+";

struct RecordDiagnosis
{
    QStringList lines; // warnings; empty when the records look sound
    // Nothing useful came because of the rule (its separators, indexes, kind), not because the
    // text was empty or its values are 0.
    bool ruleAtFault = false;
};
// Warning lines naming the likely cause when a source gave no record or only zero values,
// read from its first rows.
RecordDiagnosis diagnoseRecords(const RowRule& rule, const QString& sourceText, const RecordTally& tally,
                                bool series, bool web, const StockLookup& lookup);

} // namespace korvesta
