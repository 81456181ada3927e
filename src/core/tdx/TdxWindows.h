#pragma once

#include <QString>

#include <memory>

namespace korvesta {

// TongDaXin's windows as far as we talk to them: find by class and title, post a message.
class TdxWindows
{
public:
    using Handle = quintptr; // 0: none
    virtual ~TdxWindows() = default;
    // An empty title matches any title.
    virtual Handle findTopLevel(const QString& windowClass, const QString& title) = 0;
    virtual Handle findChild(Handle parent, const QString& windowClass) = 0;
    virtual bool post(Handle window, quint32 message, quintptr wParam, qintptr lParam) = 0;
};

// The running system's windows: Win32 on Windows, nothing elsewhere.
std::unique_ptr<TdxWindows> makeSystemTdxWindows();

inline constexpr quint32 kWmCommand = 0x0111;
inline constexpr quint32 kWmSysCommand = 0x0112;
inline constexpr quintptr kScClose = 0xF060;

void closeDataManager(TdxWindows& windows);
// Posts the two refresh commands to TongDaXin's main window with the pauses between them.
void notifyTdx(TdxWindows& windows);

} // namespace korvesta
