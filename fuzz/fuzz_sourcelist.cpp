// The list file (文件列表.txt) on any bytes: a save keeps every entry, shown or not, and what is
// shown is shown again as it was.
#include "FuzzSupport.h"

#include "app/AppFolder.h"
#include "rules/SourceList.h"

using namespace Qt::StringLiterals;
using namespace korvesta;

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString& appFolder = fuzz::scratchFolder();
    const QByteArray bytes = fuzz::bytesOf(data, size);
    fuzz::writeFile(sourceListPath(appFolder), bytes);

    const QStringList all = readSourceListFile(appFolder);
    QStringList hidden;
    const QStringList shown = loadSourceList(appFolder, &hidden);
    FUZZ_CHECK(shown.size() + hidden.size() == all.size());
    for (const QString& entry : all) {
        FUZZ_CHECK(!entry.isEmpty() && !entry.contains(u'\r') && !entry.contains(u'\n'));
        FUZZ_CHECK(shown.contains(entry) != hidden.contains(entry));
        if (SourceEntry::isWeb(entry) && SourceEntry::hasNote(entry))
            FUZZ_CHECK(SourceEntry::make(SourceEntry::note(entry), SourceEntry::address(entry)) == entry);
    }
    // Saved as the window saves it: the shown entries, then those it did not show.
    const Status saved = saveSourceList(appFolder, shown + hidden);
    if (!saved) {
        FUZZ_CHECK(!saved.error().isEmpty());
        FUZZ_CHECK(contentOf(sourceListPath(appFolder)) == bytes);
        return 0;
    }
    FUZZ_CHECK(readSourceListFile(appFolder) == shown + hidden);
    FUZZ_CHECK(loadSourceList(appFolder) == shown);
    return 0;
}
