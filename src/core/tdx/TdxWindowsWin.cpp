/*
 * Win32 side of TdxWindows: window handles travel as integers with 0 for none, so a failed search
 * can be handed straight to the next call.
 */
#include "tdx/TdxWindows.h"

#include <windows.h>

#include <string>

namespace korvesta {

namespace {

class Win32TdxWindows final : public TdxWindows
{
public:
    Handle findTopLevel(const QString& windowClass, const QString& title) override
    {
        const std::wstring cls = windowClass.toStdWString();
        const std::wstring text = title.toStdWString();
        // Only a null title pointer matches any title; an empty string would be compared as a
        // title itself.
        const HWND window =
            FindWindowExW(nullptr, nullptr, cls.c_str(), title.isEmpty() ? nullptr : text.c_str());
        return reinterpret_cast<Handle>(window);
    }

    Handle findChild(Handle parent, const QString& windowClass) override
    {
        if (!parent)
            return 0; // a null parent would search the top-level windows instead
        const std::wstring cls = windowClass.toStdWString();
        // Looks at direct children only, not deeper descendants, and returns the first match in Z
        // order.
        const HWND window = FindWindowExW(reinterpret_cast<HWND>(parent), nullptr, cls.c_str(), nullptr);
        return reinterpret_cast<Handle>(window);
    }

    bool post(Handle window, quint32 message, quintptr wParam, qintptr lParam) override
    {
        if (!window)
            return false; // a null window would post to this thread's own queue
        // True means the message was queued, not handled, which is why notifyTdx pauses between
        // its posts.
        return PostMessageW(reinterpret_cast<HWND>(window), message, WPARAM(wParam), LPARAM(lParam)) != 0;
    }
};

} // namespace

std::unique_ptr<TdxWindows> makeSystemTdxWindows()
{
    return std::make_unique<Win32TdxWindows>();
}

} // namespace korvesta
