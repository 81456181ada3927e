/*
 * Stands in for the desktop's windows with a plain list, answering searches from it and writing
 * posts and delays into one ordered event log.
 */
#include "FakeTdxWindows.h"

#include "app/Files.h"

using namespace Qt::StringLiterals;

namespace korvesta::test {

FakeTdxWindows::FakeTdxWindows()
{
    setSleeper([this](int ms) { events.append(u"delay "_s + QString::number(ms)); });
}

FakeTdxWindows::~FakeTdxWindows()
{
    setSleeper({});
}

TdxWindows::Handle FakeTdxWindows::addWindow(const QString& windowClass, const QString& title, Handle parent)
{
    m_windows.append({windowClass, title, parent});
    // A handle is the list position plus one, which leaves 0 free for no window and for no parent.
    return Handle(m_windows.size());
}

TdxWindows::Handle FakeTdxWindows::findTopLevel(const QString& windowClass, const QString& title)
{
    for (qsizetype i = 0; i < m_windows.size(); ++i) {
        const Window& window = m_windows[i];
        // An empty title matches any; the first window added wins.
        if (window.parent == 0 && window.windowClass == windowClass &&
            (title.isEmpty() || window.title == title))
            return Handle(i + 1);
    }
    return 0;
}

TdxWindows::Handle FakeTdxWindows::findChild(Handle parent, const QString& windowClass)
{
    for (qsizetype i = 0; i < m_windows.size(); ++i) {
        if (parent != 0 && m_windows[i].parent == parent && m_windows[i].windowClass == windowClass)
            return Handle(i + 1);
    }
    return 0;
}

bool FakeTdxWindows::post(Handle window, quint32 message, quintptr wParam, qintptr lParam)
{
    // Recorded even when the handle is unknown and the result is false. Message 0x111 to window 1
    // reads "post 1 0x0111 0 0".
    events.append(
        u"post %1 0x%2 %3 %4"_s.arg(window).arg(message, 4, 16, QChar(u'0')).arg(wParam).arg(lParam));
    return window != 0 && window <= Handle(m_windows.size());
}

} // namespace korvesta::test
