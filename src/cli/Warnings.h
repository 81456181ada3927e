#pragma once

#include "Command.h"

namespace korvesta {
class Workbench;
}

namespace korvesta::cli {

// After a test import of the Workbench's current source: warning lines on err naming why it
// gave no record or only zero values. Returns whether it gave any record.
bool warnAboutRecords(const Workbench& bench, Io& io);

} // namespace korvesta::cli
