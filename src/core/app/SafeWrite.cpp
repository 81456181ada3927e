#include "app/SafeWrite.h"

#include "app/Durability.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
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

std::atomic<bool> g_readFaultSet{false};
QMutex g_readFaultMutex;
QString g_readFaultPath; // absolute

bool readFaultStrikes(const QFileDevice& file)
{
    if (!g_readFaultSet.load())
        return false;
    const QMutexLocker lock(&g_readFaultMutex);
    return QFileInfo(file.fileName()).absoluteFilePath() == g_readFaultPath;
}

} // namespace

void injectReadFault(const QString& path)
{
    const QMutexLocker lock(&g_readFaultMutex);
    g_readFaultPath = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    g_readFaultSet = !path.isEmpty();
}

Result<QByteArray> readAllBytes(QFileDevice& file, qint64 maxBytes)
{
    if (readFaultStrikes(file))
        return fail(qt_error_string(EIO));
    // read(maxBytes) alone would allocate maxBytes up front for every file, however small
    const qint64 size = file.size() - file.pos();
    QByteArray bytes = file.read(std::clamp<qint64>(size, 0, maxBytes));
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    return bytes;
}

void injectWriteFault(WriteFault fault, int nth)
{
    g_countdown = nth;
    g_fault = int(fault);
}

WriteFault pendingWriteFault()
{
    return WriteFault(g_fault.load());
}

Status writeAllBytes(QFileDevice& file, const char* data, qint64 size)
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
        return {};
    if (diskFull)
        return fail(qt_error_string(ENOSPC));
    if (written < 0 || file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    return fail(u"只写入了 "_s + QString::number(written) + u" / "_s + QString::number(size) + u" 字节"_s);
}

Status moveOver(const QString& from, const QString& to)
{
    if (faultStrikes(true))
        return fail(qt_error_string(EACCES));
    return moveFileOver(from, to);
}

} // namespace korvesta
