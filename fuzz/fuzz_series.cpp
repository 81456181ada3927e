// A series file on any bytes, and records imported into it. The first byte says how many 8-byte
// records after it are imported; the rest is the stored file. The one-pass merge of an import
// must give the file and the statuses that writing the records one after another gives.
#include "FuzzSupport.h"
#include "Oracles.h"

#include "tdx/SeriesFile.h"

#include <QtEndian>

using namespace Qt::StringLiterals;
using namespace korvesta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t count = std::min<size_t>(data[0] % 32, (size - 1) / 8);
    QList<SeriesRecord> imported;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* at = data + 1 + i * 8;
        imported.append({qFromLittleEndian<quint32>(at), qFromLittleEndian<quint32>(at + 4)});
    }
    const QByteArray stored = fuzz::bytesOf(data + 1 + count * 8, size - 1 - count * 8);
    static const QString path = fuzz::scratchPath(u"signals_user_5/1_600000.dat"_s);
    fuzz::writeFile(path, stored);

    const Result<SeriesRead> result = readSeries(path);
    // a small readable file fails only for its length
    FUZZ_CHECK(result.ok() == (stored.size() % 8 == 0));
    if (!result)
        return 0;
    const SeriesRead& read = *result;
    FUZZ_CHECK(read.exists);
    FUZZ_CHECK(read.bytes == stored);
    // Records nobody changes keep their bytes.
    FUZZ_CHECK(encodeSeries(read.records) == stored);

    SeriesMerge merge(read.records);
    QList<SeriesRecord> oneByOne = read.records;
    for (const SeriesRecord& record : std::as_const(imported)) {
        const MergeStatus expected = mergeRecord(oneByOne, record);
        const std::optional<MergeStatus> status = merge.merge(record);
        FUZZ_CHECK(status ? *status == expected : expected == MergeStatus::Replaced);
    }
    if (imported.isEmpty())
        return 0;
    const QByteArray written = encodeSeries(oneByOne);
    FUZZ_CHECK(merge.encode() == written);
    // A run that puts a record back as it was may still rewrite the file, but one that left it
    // as it was never skips a needed write.
    FUZZ_CHECK(merge.changed() || written == stored);
    for (qsizetype i = 1; i < oneByOne.size(); ++i)
        FUZZ_CHECK(oneByOne[i - 1].date < oneByOne[i].date);
    return 0;
}
