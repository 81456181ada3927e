#pragma once

#include "app/Result.h"

#include <QByteArrayView>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace korvesta {

// TongDaXin reads the file through a 255-byte line buffer: a longer line becomes two records.
inline constexpr qsizetype kMaxStringLineBytes = 254; // in GBK, without the line end
// The largest extern_user.txt read whole.
inline constexpr qint64 kMaxStringDataBytes = qint64(512) << 20;

// What TongDaXin looks a line up by: market, code and data number, each read as atol reads it
// (blanks skipped, a sign, digits), so "0|1|7|…" and "0|000001|7|…" carry one key and the
// first of them in the file is the one it shows.
struct StringLineKey
{
    qint32 market = 0;
    qint32 code = 0;
    qint32 number = 0;
    bool operator==(const StringLineKey&) const = default;
};
inline size_t qHash(const StringLineKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.market, key.code, key.number);
}
// nullopt for a line of fewer than three fields, which holds no key.
std::optional<StringLineKey> stringLineKey(QByteArrayView line);

QString stringDataPath(const QString& tdxFolder); // tdxFolder/T0002/signals/extern_user.txt
// All bytes in GBK, nothing added or removed; empty when there is no such file. Fails when the
// file cannot be read: an unread file is no empty one.
Result<QString> readWholeFile(const QString& path);

// What putting a run's lines does to the content, by key: the last line of each key of the run
// is new, replaces an older line of its key (the first, if there are several), or equals it.
struct StringLineChanges
{
    QStringList added;
    QList<std::pair<QString, QString>> replaced; // the older line, the line that takes its place
    qsizetype unchanged = 0;
};
struct StringLinesPut
{
    QString content;
    StringLineChanges changes;
};
// All lines of a run put in one pass over the content: each goes first and removes every older
// line that starts with its key.
StringLinesPut putStringLines(const QString& content, const QStringList& lines, qsizetype keyLength);

} // namespace korvesta
