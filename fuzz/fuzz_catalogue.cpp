// The catalogue (datacfg.dat) on any bytes: read, then a new data number created in it. The
// old entries survive a creation, and a refused or failed one leaves the file as it was.
#include "FuzzSupport.h"

#include "tdx/DataCatalogue.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;
using namespace korvesta;

namespace {

// A file that cannot be opened reads as empty, so a catalogue that vanished fails the later byte
// comparison unless the input was empty too.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString tdxFolder = fuzz::scratchFolder() + u"tdx"_s;
    static const QString appFolder = fuzz::scratchFolder() + u"app/"_s;
    static const QString path = fuzz::scratchPath(u"tdx/T0002/signals/datacfg.dat"_s);
    // scratchPath made the folders above datacfg.dat only; this one needs its own call.
    QDir().mkpath(appFolder);
    const QByteArray bytes = fuzz::bytesOf(data, size);
    fuzz::writeFile(path, bytes);

    const Result<CatalogueRead> read = readCatalogue(path);
    FUZZ_CHECK(read.ok());
    const CatalogueRead& before = *read;
    FUZZ_CHECK(before.exists);
    // Whole entries only: leftover bytes at the end are no read error, they just set partialEntry.
    FUZZ_CHECK(before.entries.size() == bytes.size() / kCatalogueEntrySize);
    FUZZ_CHECK(before.partialEntry == (bytes.size() % kCatalogueEntrySize != 0));
    for (const DataNumber& entry : before.entries)
        FUZZ_CHECK(!entry.typeText().isEmpty());

    CreateRequest request;
    request.tdxFolder = tdxFolder;
    request.appFolder = appFolder;
    request.name = u"新数据"_s;
    request.kind = size % 2 ? DataKind::Series : DataKind::String;
    // Kind and number follow from the input's length, so a kept input repeats its run: 7 bytes ask
    // for series number 7, 6 bytes for a string with -1, 70000 bytes for a string with 0.
    request.requested = size % 3 == 0 ? -1 : int(size % 70000);
    request.listed = before.entries;
    // A fixed time keeps the result independent of the clock.
    request.now = QTime(9, 30, 15);
    const Result<int, CreateFailure> created = createDataNumber(request);

    const Result<CatalogueRead> reread = readCatalogue(path);
    FUZZ_CHECK(reread.ok());
    const CatalogueRead& after = *reread;
    if (created) {
        const int number = *created;
        FUZZ_CHECK(after.entries.size() == before.entries.size() + 1);
        // The new entry must come last, with the earlier ones unchanged and in order.
        FUZZ_CHECK(after.entries.mid(0, before.entries.size()) == before.entries);
        const DataNumber& added = after.entries.last();
        FUZZ_CHECK(added.number == number && added.type == int(request.kind) && added.name == request.name);
    } else {
        // Only a refusal may come without a text.
        FUZZ_CHECK(created.errorKind() == CreateFailure::Refused || !created.error().isEmpty());
        // Compares bytes, not entries, so a partial entry at the end counts too.
        FUZZ_CHECK(contentOf(path) == bytes);
    }
    // Holds after success and failure alike.
    FUZZ_CHECK(!QFileInfo::exists(catalogueBackupPath(tdxFolder)));
    return 0;
}
