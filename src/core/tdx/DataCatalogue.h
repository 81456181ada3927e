#pragma once

#include "app/Result.h"
#include "tdx/FolderLock.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTime>

#include <functional>
#include <optional>

namespace korvesta {

// The type byte of a catalogue entry made by us.
enum class DataKind { String = 0, Series = 1 };

struct DataNumber
{
    int number = 0;
    int type = 0; // 0 string data, anything else series data
    QString name;
    // As TongDaXin reads the entry: bytes 0-3 as its number, 4-7 as its kind, and whether the
    // 48 name bytes hold the zero byte its reader needs to end the name.
    qint32 storedNumber = 0;
    quint32 storedKind = 0;
    bool nameEnds = true;
    bool isString() const { return type == 0; }
    QString typeText() const; // the type byte as uppercase hex, "0", "1", "FF"
    // Equal as the window lists them: number, type and name.
    bool operator==(const DataNumber& other) const
    {
        return number == other.number && type == other.type && name == other.name;
    }
};

inline constexpr int kCatalogueEntrySize = 60;

QString signalsFolder(const QString& tdxFolder); // tdxFolder/T0002/signals
QString catalogueFilePath(const QString& tdxFolder);
QString catalogueBackupPath(const QString& tdxFolder); // datacfg_tmp.dat beside it

struct CatalogueRead
{
    bool exists = false;
    bool partialEntry = false; // a trailing part-entry was ignored
    qint64 size = 0;
    QList<DataNumber> entries; // file order
};
// Fails only when the file exists and cannot be read.
Result<CatalogueRead> readCatalogue(const QString& path);
// The message for a catalogue that does not hold whole entries: nothing may be written into a
// store whose catalogue is damaged, and the user must learn which file it is.
QString partialCatalogueMessage(const QString& path, qint64 size);
// The numbers a catalogue offers to write into, in file order; none when it is missing. Fails
// when it cannot be read or does not hold whole entries.
Result<QList<DataNumber>> usableCatalogue(const QString& path);
// The warning for an entry whose name has no zero byte after it.
QString unterminatedNameWarning(const DataNumber& entry);
// The refusal of a name that cannot be a new entry's, "创建失败 " + name + why: none at all, a
// character GBK cannot hold, or more GBK bytes than leave room for the zero byte that ends it.
// Empty when it can.
QString catalogueNameRefusal(const QString& name);
// name: one catalogueNameRefusal has passed.
QByteArray encodeCatalogueEntry(int number, int type, const QString& name, const QTime& stamp);

// A data number as typed: a number from 1 to 65535, halves rounded to the even neighbour as an
// input box reads them; nullopt for anything else. The catalogue holds numbers in 16 bits, and a
// larger one would silently become another.
std::optional<int> dataNumberFromText(const QString& text);

// Moves a file onto appFolder + "qel.tmp", replacing it; false when there is no such file.
bool discardFile(const QString& path, const QString& appFolder);

struct CreateRequest
{
    QString tdxFolder;
    QString appFolder;
    QString name;
    DataKind kind = DataKind::String;
    int requested = -1;       // -1: the lowest free number
    QList<DataNumber> listed; // the catalogue as last loaded
    QTime now;
    int lockWaitMs = kFolderLockWaitMs; // how long to wait while another run writes in the folder
    std::function<void(const QString& message)> waiting; // told once when it has to wait
};
// Why no number was made: a refused request touched nothing; a failed one could not read, back up
// or write the catalogue (it is then left as it was), or found it not holding whole entries after
// the write (it is then restored from its backup).
enum class CreateFailure { Refused, Failed };
// The new number (> 0). Refused: the name cannot be stored (catalogueNameRefusal), the name or
// the number is in use, no number is free, or the one requested lies outside 1..65535; the message
// says "创建失败 " + name + " 数据名存在", or names the number in use, or is catalogueNameRefusal's. Failed:
// the message is the reason.
Result<int, CreateFailure> createDataNumber(const CreateRequest& request);

} // namespace korvesta
