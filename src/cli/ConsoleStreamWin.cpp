/*
 * Opens stdout or stderr on Windows as an unbuffered, write-only device. The constructor asks once
 * whether the handle is a console, and that answer routes later writes: console text is decoded
 * from UTF-8 and goes to WriteConsoleW, other bytes go to WriteFile as they are. The decoder keeps
 * state between writes, so the bytes of one stream must pass through one device in order.
 */
#include "ConsoleStream.h"

#include <QStringDecoder>

#include <windows.h>

namespace korvesta::cli {

namespace {

class WindowsStandardStream final : public QIODevice
{
public:
    explicit WindowsStandardStream(DWORD id)
        : m_handle(GetStdHandle(id))
    {
        DWORD mode = 0;
        // GetConsoleMode succeeds only on a console handle, so its failure marks a file or pipe;
        // the mode itself is not used.
        m_console = m_handle != INVALID_HANDLE_VALUE && m_handle && GetConsoleMode(m_handle, &mode);
        (void)open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }

    qint64 writeData(const char* data, qint64 size) override
    {
        if (!m_handle || m_handle == INVALID_HANDLE_VALUE)
            return size; // no stream attached (a program started without one): nothing to show
        if (!m_console)
            return writeBytes(data, size) ? size : -1;
        // The decoder keeps a character split between two writes for the next one.
        const QString text = m_decoder.decode(QByteArrayView(data, size));
        const auto* chars = reinterpret_cast<const wchar_t*>(text.utf16());
        qsizetype left = text.size();
        while (left > 0) {
            DWORD written = 0;
            // 20000 UTF-16 units go out as 8192, 8192 and 3616.
            const DWORD chunk = DWORD(qMin<qsizetype>(left, 8192));
            if (!WriteConsoleW(m_handle, chars, chunk, &written, nullptr) || written == 0)
                return -1;
            chars += written;
            left -= written;
        }
        // Counted in bytes taken, not in units written.
        return size;
    }

private:
    bool writeBytes(const char* data, qint64 size)
    {
        while (size > 0) {
            DWORD written = 0;
            const DWORD chunk = DWORD(qMin<qint64>(size, 1 << 20));
            if (!WriteFile(m_handle, data, chunk, &written, nullptr) || written == 0)
                return false;
            data += written;
            size -= written;
        }
        return true;
    }

    // The process's own handle: it is not closed here.
    HANDLE m_handle;
    bool m_console = false;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};

} // namespace

std::unique_ptr<QIODevice> openStandardStream(StandardStream which)
{
    return std::make_unique<WindowsStandardStream>(which == StandardStream::Output ? STD_OUTPUT_HANDLE
                                                                                    : STD_ERROR_HANDLE);
}

} // namespace korvesta::cli
