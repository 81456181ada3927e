#include "tdx/StringData.h"

#include "app/Files.h"
#include "app/Gbk.h"
#include "tdx/DataCatalogue.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

const QString kLineEnd = u"\r\n"_s;

// Calls take(line) for each line of content. Lines end at LF, with or without a CR before it;
// a trailing line without a line end counts as a line.
template <typename Take>
void forEachLine(const QString& content, Take take)
{
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = content.indexOf(u'\n', start);
        if (end < 0)
            end = content.size();
        QStringView line = QStringView(content).mid(start, end - start);
        if (line.endsWith(u'\r'))
            line.chop(1);
        take(line);
        start = end + 1;
    }
}

// Calls take(key, line) for the line of each key that stays, the last one of the key, going
// from the last line up; a line no longer than the key has none. Returns the keys taken.
template <typename Take>
QSet<QString> forEachLastOfKey(const QStringList& lines, qsizetype keyLength, Take take)
{
    QSet<QString> keys;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString& line = lines[i];
        if (keyLength >= line.size())
            continue;
        const QString key = line.left(keyLength);
        if (keys.contains(key))
            continue;
        keys.insert(key);
        take(key, line);
    }
    return keys;
}

// Empty lines at the end would grow by one with every run.
void endWithOneLineEnd(QString& text)
{
    while (text.endsWith(kLineEnd))
        text.chop(kLineEnd.size());
    text += kLineEnd;
}

// atol as TongDaXin's C runtime has it, with a 32-bit long that stops at its bounds.
qint32 atolValue(QByteArrayView field)
{
    qsizetype at = 0;
    while (at < field.size() && (field[at] == ' ' || (field[at] >= '\t' && field[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < field.size() && (field[at] == '+' || field[at] == '-'))
        negative = field[at++] == '-';
    qint64 value = 0;
    for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at) {
        value = value * 10 + (field[at] - '0');
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            break;
    }
    if (negative)
        value = -value;
    return qint32(std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

} // namespace

std::optional<StringLineKey> stringLineKey(QByteArrayView line)
{
    const qsizetype first = line.indexOf('|');
    const qsizetype second = first < 0 ? -1 : line.indexOf('|', first + 1);
    if (second < 0)
        return std::nullopt;
    const qsizetype third = line.indexOf('|', second + 1);
    const QByteArrayView number = third < 0 ? line.sliced(second + 1) : line.sliced(second + 1, third - second - 1);
    return StringLineKey{atolValue(line.first(first)), atolValue(line.sliced(first + 1, second - first - 1)),
                         atolValue(number)};
}

QString stringDataPath(const QString& tdxFolder)
{
    return signalsFolder(tdxFolder) + u"/extern_user.txt"_s;
}

Result<QString> readWholeFile(const QString& path)
{
    if (!fileExists(path))
        return QString();
    const Result<QByteArray> bytes = readFileBytes(path);
    if (!bytes)
        return fail(bytes.error());
    return fromGbk(*bytes);
}

StringLinesPut putStringLines(const QString& content, const QStringList& lines, qsizetype keyLength)
{
    // Each line put goes on top and removes what carries its key, so the last line of a key
    // wins and the run's lines end up in reverse order above the older lines.
    StringLinesPut put;
    QList<std::pair<QString, QString>> taken; // key, line
    const QSet<QString> keys = forEachLastOfKey(lines, keyLength, [&](const QString& key, const QString& line) {
        put.content += line;
        put.content += kLineEnd;
        taken.append({key, line});
    });
    if (keys.isEmpty()) {
        put.content = content;
        return put;
    }
    // The older lines of the run's keys go, the first of each kept to say what it became.
    QHash<QString, QString> older;
    forEachLine(content, [&](QStringView line) {
        const QString key = line.size() >= keyLength ? line.first(keyLength).toString() : QString();
        if (key.isNull() || !keys.contains(key)) {
            put.content += line;
            put.content += kLineEnd;
        } else if (!older.contains(key)) {
            older.insert(key, line.toString());
        }
    });
    endWithOneLineEnd(put.content);
    for (const auto& [key, line] : std::as_const(taken)) {
        const auto old = older.constFind(key);
        if (old == older.cend())
            put.changes.added.prepend(line);
        else if (*old == line)
            ++put.changes.unchanged;
        else
            put.changes.replaced.prepend({*old, line});
    }
    return put;
}

} // namespace korvesta
