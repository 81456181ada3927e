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

} // namespace

bool flushFiles(const QStringList& paths, QString* error)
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
            if (error)
                *error = path + u": "_s + qt_error_string(int(code));
            return false;
        }
        const BOOL flushed = FlushFileBuffers(file);
        const DWORD code = GetLastError();
        CloseHandle(file);
        if (!flushed) {
            if (error)
                *error = path + u": "_s + qt_error_string(int(code));
            return false;
        }
    }
    return true;
}

bool moveFileOver(const QString& from, const QString& to, QString* error)
{
    const QString nativeFrom = QDir::toNativeSeparators(from);
    const QString nativeTo = QDir::toNativeSeparators(to);
    if (MoveFileExW(wideChars(nativeFrom), wideChars(nativeTo), MOVEFILE_REPLACE_EXISTING))
        return true;
    const DWORD code = GetLastError();
    if (error)
        *error = qt_error_string(int(code));
    return false;
}

bool linkFile(const QString& existing, const QString& link, QString* error)
{
    const QString nativeExisting = QDir::toNativeSeparators(existing);
    const QString nativeLink = QDir::toNativeSeparators(link);
    if (CreateHardLinkW(wideChars(nativeLink), wideChars(nativeExisting), nullptr))
        return true;
    const DWORD code = GetLastError();
    if (error)
        *error = qt_error_string(int(code));
    return false;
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
