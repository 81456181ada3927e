#pragma once

#include "ImportJob.h"
#include "extract/Extraction.h"
#include "rules/ImportRule.h"

#include <QString>

namespace korvesta {

// The work of the window's long commands, each on what it is given, callable on any thread: the
// Workbench's jobs run them, and so may any front end.

// What selecting a source reads: its stored rule and its text as that rule prepares it.
struct SourceLoad
{
    ImportRule rule; // the stored rule, source set to the entry
    QString text;
    QStringList warnings; // the rule's markers the text lacks
};
SourceLoad loadStoredSource(const QString& entry, const SourceEnvironment& environment, const TaskSink& report,
                            const CancelFlag* cancel = nullptr);

// The test import's records of a prepared text, names looked up in the program folder's stock
// list and TongDaXin's code tables. The rule has passed the test import's checks.
ExtractionResult testImportRecords(const ImportRule& rule, const QString& text, ExtractionOptions options,
                                   const QString& appFolder, const QString& tdxFolder);

} // namespace korvesta
