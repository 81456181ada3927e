#include "tdx/CodeTables.h"

#include "app/Files.h"
#include "app/Gbk.h"
#include "app/StockCodes.h"
#include "tdx/RecordLines.h"

#include <QFileInfo>

#include <array>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

constexpr qsizetype kHeaderSize = 50;
constexpr qsizetype kNameSize = 18;
constexpr qint64 kMaxTableBytes = qint64(64) << 20;

struct CodeTable
{
    const char16_t* file;
    char16_t market; // the digit of the market's file names
    qsizetype recordSize;
    qsizetype nameAt;
};

constexpr std::array<CodeTable, 6> kTables{{
    {u"shs.tnf", u'1', 360, 31},
    {u"shm.tnf", u'1', 314, 23},
    {u"szs.tnf", u'0', 360, 31},
    {u"szm.tnf", u'0', 314, 23},
    {u"bjs.tnf", u'2', 360, 31},
    {u"bjm.tnf", u'2', 314, 23},
}};

void readTable(const QString& path, const CodeTable& table, StockNames& names)
{
    // a table that is not there or cannot be read names nobody
    if (!QFileInfo(path).isFile())
        return;
    const Result<QByteArray> read = readFileBytes(path, kMaxTableBytes);
    if (!read)
        return;
    const QByteArray& bytes = *read;
    for (qsizetype at = kHeaderSize; at + table.recordSize <= bytes.size(); at += table.recordSize) {
        const QString code = QString::fromLatin1(bytes.constData() + at, 6);
        if (!isStockCode(code) || marketDigit(code) != QStringView(&table.market, 1))
            continue;
        QByteArrayView field(bytes.constData() + at + table.nameAt, kNameSize);
        if (const qsizetype end = field.indexOf('\0'); end >= 0)
            field = field.first(end);
        const QString name = fromGbk(field).trimmed();
        // a name cut inside a character is no name a source gives
        if (!name.isEmpty() && !name.contains(QChar::ReplacementCharacter))
            names.append({name, code});
    }
}

} // namespace

QString codeTableFolder(const QString& tdxFolder)
{
    return cleanQtPath(toQtPath(tdxFolder) + u"/T0002/hq_cache"_s);
}

StockNames readCodeTables(const QString& tdxFolder)
{
    StockNames names;
    const QString folder = codeTableFolder(tdxFolder);
    for (const CodeTable& table : kTables)
        readTable(folder + u'/' + QString::fromUtf16(table.file), table, names);
    return names;
}

StockCodeMap stockCodeMap(const QString& appFolder, const QString& tdxFolder)
{
    return StockCodeMap(appFolder, [tdxFolder] { return readCodeTables(tdxFolder); });
}

} // namespace korvesta
