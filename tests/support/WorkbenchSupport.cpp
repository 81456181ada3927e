/*
 * Runs a prepared batch to its end on the calling thread, and adapts a two-argument function to
 * the fetcher signature, moving it into the closure.
 */
#include "WorkbenchSupport.h"

namespace korvesta::test {

ImportJobResult batchImport(Workbench& bench)
{
    return bench.prepareBatch()->run();
}

SourceFetcher textFetcher(std::function<QString(const QString& address, int limitMs)> page)
{
    return [page = std::move(page)](const QString& address, int limitMs, const HttpHeaders&,
                                    const CancelFlag*) -> Result<QString> { return page(address, limitMs); };
}

} // namespace korvesta::test
