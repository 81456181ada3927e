#include "app/SafeWrite.h"

#include "app/Durability.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

std::atomic<int> g_fault{int(WriteFault::None)};
std::atomic<int> g_countdown{0};
std::atomic<int> g_lastStrike{int(WriteFault::None)};

// True when this operation is the one a test asked to fail.
bool faultStrikes(bool isMove)
{
    const auto fault = WriteFault(g_fault.load());
    if (fault == WriteFault::None || (fault == WriteFault::FailedMove) != isMove)
        return false;
    if (g_countdown.fetch_sub(1) != 1)
        return false;
    g_lastStrike = int(fault);
    g_fault = int(WriteFault::None);
    return true;
}

void setReason(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
}

// A fresh name beside the target, created exclusively, so two writers (or a leftover of a
// killed run) never share one.
bool openStagingFile(const QString& target, QFile& file, QString* reason)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name =
            target + u".kvtmp"_s + QString::number(QRandomGenerator::global()->generate64(), 36);
        file.setFileName(name);
        // unbuffered: a write error shows at the write, not in a flush nobody checks
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        if (!QFileInfo::exists(name))
            break;
    }
    setReason(reason, file.errorString());
    return false;
}

} // namespace

void injectWriteFault(WriteFault fault, int nth)
{
    g_countdown = nth;
    g_fault = int(fault);
}

WriteFault pendingWriteFault()
{
    return WriteFault(g_fault.load());
}

bool writeAllBytes(QFileDevice& file, const char* data, qint64 size, QString* reason)
{
    qint64 written = 0;
    bool diskFull = false;
    if (faultStrikes(false)) {
        // what a device that took only part of the bytes, or a full disk, leaves behind
        written = file.write(data, size / 2);
        diskFull = WriteFault(g_lastStrike.load()) == WriteFault::DiskFull;
    } else {
        written = file.write(data, size);
    }
    if (written == size && !diskFull)
        return true;
    if (diskFull)
        setReason(reason, qt_error_string(ENOSPC));
    else if (written < 0 || file.error() != QFileDevice::NoError)
        setReason(reason, file.errorString());
    else
        setReason(reason, u"只写入了 "_s + QString::number(written) + u" / "_s + QString::number(size) +
                              u" 字节"_s);
    return false;
}

bool moveOver(const QString& from, const QString& to, QString* reason)
{
    if (faultStrikes(true)) {
        setReason(reason, qt_error_string(EACCES));
        return false;
    }
    return MoveFileOver(from, to, reason);
}

bool replaceFileContents(const QString& path, const QByteArray& bytes, QString* reason)
{
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.symLinkTarget() : path;
    if (QFileInfo(target).isDir()) {
        setReason(reason, u"是一个目录"_s);
        return false;
    }
    QFile staging;
    if (!openStagingFile(target, staging, reason))
        return false;
    QString failure;
    bool ok = writeAllBytes(staging, bytes.constData(), bytes.size(), &failure) &&
              FlushOpenFile(staging, &failure);
    staging.close();
    if (ok && staging.error() != QFileDevice::NoError) {
        failure = staging.errorString();
        ok = false;
    }
    // the file was read-only or group-writable before and stays so
    if (ok && QFileInfo::exists(target))
        staging.setPermissions(QFile::permissions(target));
    ok = ok && moveOver(staging.fileName(), target, &failure);
    if (!ok) {
        QFile::remove(staging.fileName());
        setReason(reason, failure);
    }
    return ok;
}

} // namespace korvesta
