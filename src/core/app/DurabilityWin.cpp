#include "app/Durability.h"

#include <QDir>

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
    // A reader that has the target open (another of our processes reading the catalogue, a virus
    // scanner, TongDaXin) makes the replacement fail with "access denied" until it lets go, which
    // takes milliseconds: try again for up to two seconds before giving up.
    DWORD code = ERROR_SUCCESS;
    for (DWORD pause = 1, waited = 0;; waited += pause, pause = pause < 64 ? pause * 2 : pause) {
        if (MoveFileExW(wideChars(nativeFrom), wideChars(nativeTo), MOVEFILE_REPLACE_EXISTING))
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
