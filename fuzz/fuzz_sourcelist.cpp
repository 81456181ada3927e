// The list file (文件列表.txt) on any bytes: what is shown is saved and shown again as it was.
#include "FuzzSupport.h"

#include "app/AppFolder.h"
#include "rules/SourceList.h"

using namespace Qt::StringLiterals;
using namespace korvesta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString& appFolder = fuzz::scratchFolder();
    fuzz::writeFile(sourceListPath(appFolder), fuzz::bytesOf(data, size));

    const QStringList shown = loadSourceList(appFolder);
    for (const QString& entry : shown) {
        FUZZ_CHECK(!entry.isEmpty());
        if (SourceEntry::isWeb(entry) && SourceEntry::hasNote(entry))
            FUZZ_CHECK(SourceEntry::make(SourceEntry::note(entry), SourceEntry::address(entry)) == entry);
    }
    QString error;
    if (!saveSourceList(appFolder, shown, &error)) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(loadSourceList(appFolder) == shown);
    return 0;
}
