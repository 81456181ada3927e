#pragma once

#include "ImportJob.h"

#include <QJsonObject>
#include <QStringList>

namespace korvesta::cli {

// What import prints after each source and after the run, in words a scheduled run can grep:
//   summary ENTRY: 2 added, 0 replaced, 5 unchanged, 0 rejected, 1 dropped for an unknown code
//   total: 3 sources, 0 failed: ...
// A dry run says "dry run ENTRY: 2 to add, 0 to replace, ..." and "dry run, nothing written: ...".
QString sourceSummaryLine(const SourceResult& source, bool dryRun);
QString totalsLine(const QList<SourceResult>& sources, bool dryRun);
// A dry run's lines about the files and string lines a source would change.
QStringList dryRunChangeLines(const SourceResult& source);

// --json: the job's result, per source and in total.
QJsonObject importResultJson(const QList<SourceResult>& sources, bool ok, bool dryRun, bool cancelled);

} // namespace korvesta::cli
