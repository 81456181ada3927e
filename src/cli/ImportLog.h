#pragma once

#include "app/BatchWriter.h"
#include "app/Result.h"
#include "extract/TimeText.h"
#include "tdx/TaskLog.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

namespace korvesta::cli {

// import --log FILE: every line of a run after its local time (yyyy-MM-dd HH:mm:ss), in UTF-8
// with CR LF, appended to FILE. The lines go to a staging file as they come, after a copy of the
// old log, and that file replaces the log when the run ends: a history import holds none of its
// millions of lines, and a run that is killed or cannot write leaves the old log as it was.
class ImportLog
{
public:
    // Opens the staging file at once. What fails here is kept for finish() to report, since
    // the run goes on without its log.
    ImportLog(const QString& path, Clock now);
    ImportLog(const ImportLog&) = delete;
    ImportLog& operator=(const ImportLog&) = delete;

    void add(const QString& line);
    void add(const TaskBlock& lines); // made on the pool, written a megabyte at a time
    // Puts the log in place, or says why not ("写入失败 " + path + reason); the old log then stays.
    Status finish();

private:
    const QByteArray& stamp();
    void write(QByteArrayView bytes);
    void writeBuffer();
    void failWith(const QString& reason);
    bool changedSinceCopied() const;
    Status rebuildOnChangedLog();

    QString m_path;   // as given, absolute: messages name it
    QString m_target; // the file a symbolic link names, which is replaced while the link stays
    Clock m_now;
    // Declared before the file: the file is closed before the batch removes an uncommitted one.
    BatchWriter m_writer;
    QFile m_file;
    QByteArray m_buffer;
    QString m_error;
    bool m_finished = false;
    // The old log as it was copied, so that lines another run appended meanwhile are kept.
    bool m_hadOld = false;
    qint64 m_oldSize = 0;
    QDateTime m_oldModified;
    // Reading the clock looks the time zone up again each time, which cost more than the import
    // itself, so the time is read again only after a few milliseconds.
    QElapsedTimer m_sinceStamp;
    QByteArray m_stamp;
};

} // namespace korvesta::cli
