#pragma once

#include "app/BatchWriter.h"
#include "rules/ImportRule.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <utility>

namespace korvesta::test {

// Writes bytes to a file, creating its folders; fails the calling test on error.
bool writeBytes(const QString& path, const QByteArray& bytes);
QByteArray readBytes(const QString& path);
// Stages a copy of an existing file through the writer; fails with the reason (naming the
// source) when it cannot be read or staged.
Status stageCopy(BatchWriter& writer, const QString& from, const QString& to);
// Every file below a folder, hidden ones too, by its path there, with its bytes: to show that
// nothing was written, or that two runs left the same.
QMap<QString, QByteArray> filesBelow(const QString& folder);
// A command's JSON output as an object; warns when it is no JSON.
QJsonObject parsedJson(const QString& out);
// Waits as a fetch of a page that never comes: until the cancel, or after deadlineMs in a
// failing test. Returns whether it was cancelled.
bool waitForCancel(const std::atomic<bool>* cancel, int deadlineMs);
// One series record as TongDaXin stores it (date, then the float, both little-endian), made
// without the code under test.
QByteArray seriesRecordBytes(quint32 date, float value);
// One 60-byte catalogue entry as TongDaXin reads it: int32 number, uint32 kind, the name bytes
// from byte 8 (a name of 48 bytes or more leaves no zero byte), zero-padded.
QByteArray catalogueEntryBytes(qint32 number, quint32 kind, const QByteArray& name);
// A TongDaXin code table (T0002/hq_cache/*.tnf): a 50-byte header, then one record per stock,
// the code in bytes 0-5 and the GBK name at nameOffset. The older tables have 314-byte records
// with the name at 23, the newer ones 360-byte records with the name at 31.
enum class CodeTableLayout { Older, Newer };
QByteArray codeTableBytes(CodeTableLayout layout, const QList<std::pair<QString, QString>>& codesAndNames);
// A list file's bytes: every entry in GBK followed by CR LF, then one more CR LF.
QByteArray toGbkLines(const QStringList& lines);
// A rule with CR LF rows and "|" columns and the given index boxes.
ImportRule makeRule(const QString& code = {}, const QString& time = {}, const QString& string = {},
                    const QString& value = {});
// A copy of examples/demo, byte for byte, in the folder; false when a file could not be copied.
bool copyDemo(const QString& folder);

// The same pseudo-random numbers on every run (xorshift64), for inputs made in bulk.
class Xorshift
{
public:
    explicit Xorshift(quint64 seed) : m_state(seed) {}
    quint64 operator()()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }

private:
    quint64 m_state;
};

// The process works in another folder while this lives: a run started elsewhere than its files.
class WorkingFolder
{
public:
    explicit WorkingFolder(const QString& folder);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    QString m_old;
};

} // namespace korvesta::test
