#pragma once

#include <QString>

namespace korvesta {

// What extraction reads of a rule: how a text is cut into rows and cells, and which cells hold
// the code, time, string and value. The stored rule adds where the text comes from and where its
// records go.
struct RowRule
{
    QString listSeparator;
    QString dataSeparator;
    QString codeIndex;
    QString timeIndex;
    QString stringIndex;
    QString valueIndex;
    QString timeStart; // the markers a time shared by every row is cut between
    QString timeEnd;
    QString jsonPath; // path to the array of rows in a JSON body, e.g. "result.data"

    bool operator==(const RowRule&) const = default;
};

} // namespace korvesta
