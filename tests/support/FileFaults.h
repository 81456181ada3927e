#pragma once

#include "app/SafeWrite.h"

#include <QString>

#include <atomic>

namespace korvesta::test {

// What an operation of the file layer meets: a device that takes only part of the bytes, a full
// disk, a flush or a rename the system refuses, a read error, a file that ends before its size,
// a file that cannot be deleted.
enum class FileFault { ShortWrite, DiskFull, FailedFlush, FailedMove, FailedRead, ShortRead, FailedRemove };

// While it lives, the nth operation of its fault's kind from now on fails, once, or from then on
// every time (repeating()); only operations on paths that hold `onPath`, when it is given.
// Everything else is left to the system.
class InjectedFault final : public FileOperations
{
public:
    explicit InjectedFault(FileFault fault, int nth = 1, QString onPath = {});
    ~InjectedFault() override;
    InjectedFault(const InjectedFault&) = delete;
    InjectedFault& operator=(const InjectedFault&) = delete;

    bool struck() const { return m_struck.load(); }
    // Fails every such operation once the nth has failed: a failing disk, a file that cannot be deleted.
    InjectedFault& repeating()
    {
        m_repeating = true;
        return *this;
    }

    Result<qint64> read(QFileDevice& file, const QString& path, char* data, qint64 maxSize) override;
    Result<qint64> write(QFileDevice& file, const char* data, qint64 size) override;
    Status flush(const QStringList& paths) override;
    Status move(const QString& from, const QString& to) override;
    Result<void, AppendFailure> append(const QString& path, const FileStamp& expected, const QByteArray& bytes) override;
    Status remove(const QString& path) override;

private:
    bool strikes(FileFault kind, const QString& path);

    FileFault m_fault;
    QString m_onPath;
    bool m_repeating = false;
    std::atomic<int> m_countdown;
    std::atomic<bool> m_struck{false};
};

} // namespace korvesta::test
