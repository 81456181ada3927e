/*
 * Builds fixture files and byte layouts, and reads results back for comparison. The byte builders
 * only return arrays, which a test can hand to writeBytes; copyDemo and filesBelow go through the
 * same small read and write helpers. WorkingFolder is the one part that changes process-wide
 * state.
 */
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>
#include <QtEndian>

#include <algorithm>

#include "app/Gbk.h"

namespace korvesta::test {

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty array as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

Status stageCopy(BatchWriter& writer, const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return fail(from + QStringLiteral(": ") + source.errorString());
    return writer.stage(to, source.readAll());
}

QMap<QString, QByteArray> filesBelow(const QString& folder)
{
    // Keys are relative and the map is sorted, so the maps of two different folders can be
    // compared directly. Empty folders leave no entry.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readBytes(path));
    }
    return files;
}

QJsonObject parsedJson(const QString& out)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(out.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON: %s", qPrintable(out));
    // Text that does not parse gives an empty object, and so does valid JSON whose top level is an
    // array.
    return document.object();
}

bool waitForCancel(const std::atomic<bool>* cancel, int deadlineMs)
{
    const QDeadlineTimer deadline(deadlineMs);
    // Polls every 5 ms. Without a flag it waits out the whole deadline and returns false.
    while (!(cancel && cancel->load()) && !deadline.hasExpired())
        QThread::msleep(5);
    return cancel && cancel->load();
}

QByteArray seriesRecordBytes(quint32 date, float value)
{
    // The two four-byte fields fill all eight bytes, so none stays uninitialized. Date 20160722
    // with 1.0 gives D2 A0 33 01 00 00 80 3F.
    QByteArray bytes(8, Qt::Uninitialized);
    qToLittleEndian(date, bytes.data());
    qToLittleEndian(value, bytes.data() + 4);
    return bytes;
}

QByteArray catalogueEntryBytes(qint32 number, quint32 kind, const QByteArray& name)
{
    QByteArray entry(60, '\0');
    qToLittleEndian(number, entry.data());
    qToLittleEndian(kind, entry.data() + 4);
    // Replaces as many bytes as it inserts, so the entry stays 60 long; a name is cut at 52 bytes,
    // the room after byte 8.
    entry.replace(8, std::min<qsizetype>(name.size(), 52), name.left(52));
    return entry;
}

QByteArray codeTableBytes(CodeTableLayout layout, const QList<std::pair<QString, QString>>& codesAndNames)
{
    const qsizetype size = layout == CodeTableLayout::Older ? 314 : 360;
    const qsizetype nameAt = layout == CodeTableLayout::Older ? 23 : 31;
    // the header and the fields around code and name hold something, as real tables do
    QByteArray bytes(50, '\x7f');
    for (const auto& [code, name] : codesAndNames) {
        QByteArray record(size, '\x11');
        // Each replacement is padded or cut to the exact width it covers, or later offsets would
        // shift. In the older layout the code takes bytes 0-5, zeros 6-22 and the name 23-40.
        record.replace(0, 6, code.toLatin1().leftJustified(6, '\0', true));
        record.replace(6, nameAt - 6, QByteArray(nameAt - 6, '\0'));
        record.replace(nameAt, 18, toGbk(name).leftJustified(18, '\0', true));
        bytes += record;
    }
    return bytes;
}

QByteArray toGbkLines(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += toGbk(line) + "\r\n";
    return bytes + "\r\n";
}

ImportRule makeRule(const QString& code, const QString& time, const QString& string, const QString& value)
{
    ImportRule rule;
    rule.listSeparator = QStringLiteral("\r\n");
    rule.dataSeparator = QStringLiteral("|");
    rule.codeIndex = code;
    rule.timeIndex = time;
    rule.stringIndex = string;
    rule.valueIndex = value;
    return rule;
}

bool copyDemo(const QString& folder)
{
    const QString demo = QStringLiteral(KORVESTA_DEMO);
    for (QDirIterator it(demo, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString from = it.next();
        // The part cut from the path keeps its leading slash, so KORVESTA_DEMO must not end in
        // one. The first failed write stops the copy, leaving earlier files in place.
        if (!writeBytes(folder + from.mid(demo.size()), readBytes(from)))
            return false;
    }
    return true;
}

// The old folder is saved before the switch. Nested objects must end in reverse order to restore
// it properly.
WorkingFolder::WorkingFolder(const QString& folder) : m_old(QDir::currentPath())
{
    QDir::setCurrent(folder);
}

WorkingFolder::~WorkingFolder()
{
    QDir::setCurrent(m_old);
}

} // namespace korvesta::test
