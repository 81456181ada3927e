#include "app/Durability.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

const wchar_t* wideChars(const QString& path)
{
    return reinterpret_cast<const wchar_t*>(path.utf16());
}

// A read-only file or a folder in the target's place refuses for good; waiting would not help.
bool refusedForGood(const QString& nativePath)
{
    const DWORD attributes = GetFileAttributesW(wideChars(nativePath));
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0;
}

} // namespace

Status flushFiles(const QStringList& paths)
{
    // Windows has no volume-wide flush for unprivileged callers, so each file is flushed.
    for (const QString& path : paths) {
        const QString native = QDir::toNativeSeparators(path);
        // FlushFileBuffers needs write access; sharing everything keeps other readers working.
        const HANDLE file =
            CreateFileW(wideChars(native), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            return fail(path + u": "_s + qt_error_string(int(code)));
        }
        const BOOL flushed = FlushFileBuffers(file);
        const DWORD code = GetLastError();
        CloseHandle(file);
        if (!flushed)
            return fail(path + u": "_s + qt_error_string(int(code)));
    }
    return {};
}

Status moveFileOver(const QString& from, const QString& to)
{
    const QString nativeFrom = QDir::toNativeSeparators(from);
    const QString nativeTo = QDir::toNativeSeparators(to);
    // A folder is only ever moved to a free name, and Windows refuses to replace with one.
    const DWORD fromAttributes = GetFileAttributesW(wideChars(nativeFrom));
    const DWORD flags = fromAttributes != INVALID_FILE_ATTRIBUTES && (fromAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                            ? 0
                            : MOVEFILE_REPLACE_EXISTING;
    // A reader that has the target open (another of our processes reading the catalogue, a virus
    // scanner, TongDaXin) makes the replacement fail with "access denied" until it lets go, which
    // takes milliseconds: try again for up to two seconds before giving up.
    DWORD code = ERROR_SUCCESS;
    for (DWORD pause = 1, waited = 0;; waited += pause, pause = pause < 64 ? pause * 2 : pause) {
        if (MoveFileExW(wideChars(nativeFrom), wideChars(nativeTo), flags))
            return {};
        code = GetLastError();
        const bool held = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
        if (!held || waited >= 2000 || refusedForGood(nativeTo))
            break;
        Sleep(pause);
    }
    return fail(qt_error_string(int(code)));
}

Status linkFile(const QString& existing, const QString& link)
{
    const QString nativeExisting = QDir::toNativeSeparators(existing);
    const QString nativeLink = QDir::toNativeSeparators(link);
    if (CreateHardLinkW(wideChars(nativeLink), wideChars(nativeExisting), nullptr))
        return {};
    const DWORD code = GetLastError();
    return fail(qt_error_string(int(code)));
}

namespace {

FileStamp stampOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    return FileStamp{info.dwVolumeSerialNumber, quint64(info.nFileIndexHigh) << 32 | info.nFileIndexLow,
                     qint64(quint64(info.nFileSizeHigh) << 32 | info.nFileSizeLow),
                     qint64(quint64(info.ftLastWriteTime.dwHighDateTime) << 32 | info.ftLastWriteTime.dwLowDateTime),
                     quint32(info.nNumberOfLinks)};
}

std::optional<FileStamp> stampOf(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    return stampOf(info);
}

} // namespace

Result<FileStamp> openRegularFile(QFile& file, const QString& path)
{
    // Shared as a reader that others may write, rename or delete under, as QFile opens files.
    const HANDLE handle = CreateFileW(wideChars(QDir::toNativeSeparators(path)), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return fail(qt_error_string(int(GetLastError())));
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(handle);
        return fail(u"不是普通文件"_s);
    }
    const int fd = _open_osfhandle(intptr_t(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return fail(qt_error_string(errno));
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        return fail(file.errorString());
    }
    return stampOf(info);
}

void keepPermissions(const QString& target, QFile& staged)
{
    // A replaced file keeps its read-only flag; the "User" flags describe this process's access,
    // and Qt would set them as the owner's.
    if (const QFileInfo old(target); old.isFile() && !old.isSymLink())
        QFile::setPermissions(staged.fileName(),
                              old.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser));
}

std::optional<FileStamp> fileStamp(QFile& openFile)
{
    const intptr_t handle = openFile.handle() < 0 ? -1 : _get_osfhandle(openFile.handle());
    if (handle == -1)
        return std::nullopt;
    return stampOf(HANDLE(handle));
}

std::optional<FileStamp> fileStamp(const QString& path)
{
    // No access asked: the stamp needs none, and a writer holding the file does not stop it.
    const HANDLE handle = CreateFileW(wideChars(QDir::toNativeSeparators(path)), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<FileStamp> stamp = stampOf(handle);
    CloseHandle(handle);
    return stamp;
}

qint64 wholeAppendRoom(const QString&, qint64)
{
    // NTFS logs a file's new length on its own and writes the bytes later: after a crash the bytes
    // the length takes in read as zeros until they reach the disk, which the new length may never
    // wait for. Files are replaced whole here.
    return 0;
}

Result<void, AppendFailure> appendToFile(const QString&, const FileStamp&, const char*, qint64)
{
    return fail(AppendFailure::Refused, u"不在原处追加"_s);
}

Status truncateFile(const QString& path, qint64 length)
{
    const HANDLE file = CreateFileW(wideChars(QDir::toNativeSeparators(path)), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail(qt_error_string(int(GetLastError())));
    LARGE_INTEGER at = {};
    at.QuadPart = length;
    const BOOL cut = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    const DWORD code = GetLastError();
    CloseHandle(file);
    if (!cut)
        return fail(qt_error_string(int(code)));
    return {};
}

bool processRunning(qint64 pid)
{
    if (pid <= 0 || pid > qint64(MAXDWORD))
        return false;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED; // exists, but not ours to ask
    DWORD code = 0;
    const BOOL asked = GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return asked && code == STILL_ACTIVE;
}

qint64 currentProcessId()
{
    return qint64(GetCurrentProcessId());
}

} // namespace korvesta
