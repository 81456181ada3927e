#include "tdx/DataCatalogue.h"

#include "app/Files.h"
#include "app/Gbk.h"
#include "extract/TextNumber.h"
#include "tdx/FolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtEndian>

#include <cmath>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

constexpr int kNameOffset = 8;
constexpr int kNameSize = 48;
constexpr int kStampOffset = 56;
constexpr int kHighestAutomatic = 9999;
constexpr int kHighestNumber = 65535; // the entry holds 16 bits

} // namespace

QString DataNumber::typeText() const
{
    return QString::number(type, 16).toUpper();
}

QString signalsFolder(const QString& tdxFolder)
{
    return cleanQtPath(tdxFolder + u"/T0002/signals"_s);
}

QString catalogueFilePath(const QString& tdxFolder)
{
    return signalsFolder(tdxFolder) + u"/datacfg.dat"_s;
}

QString catalogueBackupPath(const QString& tdxFolder)
{
    return signalsFolder(tdxFolder) + u"/datacfg_tmp.dat"_s;
}

QString partialCatalogueMessage(const QString& path, qint64 size)
{
    return u"数据号文件不完整 "_s + QDir::toNativeSeparators(path) + u" 长度 "_s + QString::number(size) +
           u" 字节，不是 60 字节的整数倍"_s;
}

namespace {

// The whole entries of a catalogue's bytes, in file order.
QList<DataNumber> catalogueEntries(const QByteArray& bytes)
{
    QList<DataNumber> entries;
    for (qsizetype at = 0; at + kCatalogueEntrySize <= bytes.size(); at += kCatalogueEntrySize) {
        const char* entry = bytes.constData() + at;
        DataNumber number;
        number.number = qFromLittleEndian<quint16>(entry);
        number.type = quint8(entry[4]);
        number.storedNumber = qFromLittleEndian<qint32>(entry);
        number.storedKind = qFromLittleEndian<quint32>(entry + 4);
        // TongDaXin reads a name up to its zero byte within the 48 bytes; one without is shown
        // whole, and marked.
        const QByteArrayView area(entry + kNameOffset, kNameSize);
        const qsizetype end = area.indexOf('\0');
        number.nameEnds = end >= 0;
        number.name = fromGbk(end < 0 ? area : area.first(end));
        entries.append(number);
    }
    return entries;
}

} // namespace

Result<CatalogueRead> readCatalogue(const QString& path)
{
    CatalogueRead read;
    if (!QFileInfo(path).isFile())
        return read;
    read.exists = true;
    const Result<QByteArray> stored = readFileBytes(path);
    if (!stored)
        return fail(stored.error());
    read.size = stored->size();
    read.partialEntry = stored->size() % kCatalogueEntrySize != 0;
    read.entries = catalogueEntries(*stored);
    return read;
}

Result<QList<DataNumber>> usableCatalogue(const QString& path)
{
    const Result<CatalogueRead> read = readCatalogue(path);
    if (!read)
        return fail(read.error());
    if (read->partialEntry)
        return fail(partialCatalogueMessage(path, read->size));
    return read->entries;
}

QString unterminatedNameWarning(const DataNumber& entry)
{
    return u"数据号 %1 的数据名 %2 占满 %3 字节，后面没有零字节，通达信读不出这个数据号文件"_s.arg(entry.number)
        .arg(entry.name)
        .arg(kNameSize);
}

QString catalogueNameRefusal(const QString& name)
{
    if (name.isEmpty())
        return u"创建失败 数据名为空"_s;
    QString unencodable;
    const qsizetype size = toGbk(name, &unencodable).size();
    if (!unencodable.isEmpty())
        return u"创建失败 "_s + name + u" 数据名含有 GBK 不能表示的字符 "_s + unencodable;
    // the zero byte that ends the name must fit in its 48 bytes too
    if (size >= kNameSize)
        return u"创建失败 %1 数据名有 %2 字节（GBK），最多 %3 字节"_s.arg(name).arg(size).arg(kNameSize - 1);
    return {};
}

QByteArray encodeCatalogueEntry(int number, int type, const QString& name, const QTime& stamp)
{
    QByteArray entry(kCatalogueEntrySize, '\0');
    qToLittleEndian<quint16>(quint16(number), entry.data());
    entry[4] = char(quint8(type));
    const QByteArray nameBytes = toGbk(name).left(kNameSize - 1);
    entry.replace(kNameOffset, nameBytes.size(), nameBytes);
    const int minute = stamp.isValid() ? stamp.minute() : 0;
    const int second = stamp.isValid() ? stamp.second() : 0;
    const char digits[4] = {char('0' + minute / 10), char('0' + minute % 10), char('0' + second / 10),
                            char('0' + second % 10)};
    entry.replace(kStampOffset, 4, QByteArray(digits, 4));
    return entry;
}

std::optional<int> dataNumberFromText(const QString& text)
{
    const double value = isNumberText(text) ? leadingNumber(text) : 0;
    const double rounded = std::nearbyint(value);
    if (value < 1 || rounded > 65535)
        return std::nullopt;
    return int(rounded);
}

bool discardFile(const QString& path, const QString& appFolder)
{
    if (!QFileInfo(path).isFile())
        return false;
    const QString scrap = toQtPath(appFolder) + u"qel.tmp"_s;
    QFile::remove(scrap);
    return QFile::rename(path, scrap);
}

namespace {

using Created = Result<int, CreateFailure>;

Created failed(const QString& reason)
{
    return fail(CreateFailure::Failed, reason);
}

Created createLocked(const CreateRequest& request)
{
    const QString cataloguePath = catalogueFilePath(request.tdxFolder);
    const QString backupPath = catalogueBackupPath(request.tdxFolder);
    // the message of every refusal that names no number
    const Created refused = fail(CreateFailure::Refused, u"创建失败 "_s + request.name + u" 数据名存在"_s);

    // A refused request touches nothing, so it leaves no backup behind. The numbers in use are
    // those listed and those the file holds now: another run may have added one since.
    QSet<int> numbersInUse;
    bool nameInUse = false;
    QList<DataNumber> known = request.listed;
    // Read once: what is checked here is what the new file is made from.
    const bool catalogueExists = QFileInfo(cataloguePath).isFile();
    const Result<QByteArray> stored = catalogueExists ? readFileBytes(cataloguePath) : Result<QByteArray>(QByteArray());
    if (stored)
        known += catalogueEntries(*stored);
    for (const DataNumber& listed : std::as_const(known)) {
        numbersInUse.insert(listed.number);
        nameInUse = nameInUse || listed.name == request.name;
    }

    if (const QString refusal = catalogueNameRefusal(request.name); !refusal.isEmpty())
        return fail(CreateFailure::Refused, refusal);
    // A second entry of a name leaves every rule of that name without a data number.
    if (nameInUse)
        return refused;
    int number = 0;
    if (request.requested == -1) {
        for (int candidate = 1; candidate <= kHighestAutomatic && number == 0; ++candidate) {
            if (!numbersInUse.contains(candidate))
                number = candidate;
        }
        if (number == 0)
            return refused;
    } else {
        if (request.requested < 1 || request.requested > kHighestNumber)
            return refused;
        if (numbersInUse.contains(request.requested))
            return fail(CreateFailure::Refused, u"创建失败 "_s + request.name + u" 数据号 "_s +
                                                    QString::number(request.requested) + u" 已被使用"_s);
        number = request.requested;
    }

    QByteArray oldBytes;
    if (catalogueExists) {
        if (QFileInfo::exists(backupPath))
            discardFile(backupPath, request.appFolder);
        // Without both a readable catalogue and its backup nothing may be written: an unread
        // catalogue would be replaced by the new entry alone.
        if (!stored)
            return failed(stored.error());
        oldBytes = *stored;
        // An entry appended after a part-entry would be read as garbage by TongDaXin.
        if (oldBytes.size() % kCatalogueEntrySize != 0)
            return failed(partialCatalogueMessage(cataloguePath, oldBytes.size()));
        if (const Status saved = writeWholeFile(backupPath, oldBytes); !saved)
            return failed(saved.error());
    } else if (!QFileInfo(signalsFolder(request.tdxFolder)).isDir()) {
        return failed(u"目录不存在 "_s + QDir::toNativeSeparators(signalsFolder(request.tdxFolder)));
    }

    // A whole new file moved over the old one: a failed write leaves the old catalogue as it was.
    const QByteArray entry = encodeCatalogueEntry(number, int(request.kind), request.name, request.now);
    if (const Status saved = writeWholeFile(cataloguePath, oldBytes + entry); !saved) {
        // the old catalogue still stands, so its backup is not needed
        discardFile(backupPath, request.appFolder);
        return failed(saved.error());
    }

    // What cannot be read back is taken as whole: the write itself succeeded.
    const QByteArray written = readFileBytes(cataloguePath).valueOr({});
    if (written.size() % kCatalogueEntrySize == 0) {
        discardFile(backupPath, request.appFolder);
        return number;
    }

    // Keep the broken catalogue where discarded files go, then put the backup back in one move.
    const QString scrap = toQtPath(request.appFolder) + u"qel.tmp"_s;
    (void)writeWholeFile(scrap, written); // a keepsake only: the restore below is what matters
    const Result<QByteArray> backup = readFileBytes(backupPath);
    const Status restored = backup ? writeWholeFile(cataloguePath, *backup) : Status(fail(backup.error()));
    if (!restored)
        return failed(u"数据号文件长度不是 60 的整数倍，恢复备份失败 "_s + restored.error());
    // the catalogue is its backup again, which would otherwise stay behind
    QFile::remove(backupPath);
    return failed(u"数据号文件长度不是 60 的整数倍，已从备份恢复"_s);
}

} // namespace

Result<int, CreateFailure> createDataNumber(const CreateRequest& request)
{
    // One writer at a time, so two new numbers never both take the same free one, and neither
    // entry is lost.
    FolderLock lock(request.tdxFolder);
    if (const Status locked = lock.acquire(request.lockWaitMs, request.waiting); !locked)
        return failed(locked.error());
    return createLocked(request);
}

} // namespace korvesta
