#pragma once

#include "Command.h"

namespace korvesta {
class Workbench;
}

namespace korvesta::cli {

// After a test import of the Workbench's current source: why it gave no record or only zero
// values, and the markers its text lacks; and whether it gave something useful: a record, and
// values other than 0 unless its cells hold 0.
struct RecordsVerdict
{
    QStringList warnings;
    bool useful = false;
};
RecordsVerdict judgeRecords(const Workbench& bench);
// The same with the warnings on err, as "warning: " lines; returns whether it was useful.
bool warnAboutRecords(const Workbench& bench, Io& io);

} // namespace korvesta::cli
