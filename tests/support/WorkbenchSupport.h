#pragma once

#include "ImportJob.h"
#include "Workbench.h"

#include <QString>

#include <functional>

namespace korvesta::test {

// The batch of the ticked sources, run in place as the window runs it on a worker.
ImportJobResult batchImport(Workbench& bench);
// A fetcher that answers with the text page gives, an empty text standing for a failed fetch;
// request headers and the cancel are not looked at.
SourceFetcher textFetcher(std::function<QString(const QString& address, int limitMs)> page);

} // namespace korvesta::test
