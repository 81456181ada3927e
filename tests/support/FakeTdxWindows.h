#pragma once

#include "tdx/TdxWindows.h"

#include <QList>
#include <QStringList>

namespace korvesta::test {

// Windows set up by the test; posts and the pauses of Delay are recorded in the order they
// happen, as "post <window> <message> <wParam> <lParam>" and "delay <ms>". Waits are recorded
// instead of slept while the fake lives.
class FakeTdxWindows final : public TdxWindows
{
public:
    FakeTdxWindows();
    ~FakeTdxWindows() override;

    // Handles count from 1 in the order the windows are added.
    Handle addWindow(const QString& windowClass, const QString& title, Handle parent = 0);

    Handle findTopLevel(const QString& windowClass, const QString& title) override;
    Handle findChild(Handle parent, const QString& windowClass) override;
    bool post(Handle window, quint32 message, quintptr wParam, qintptr lParam) override;

    QStringList events;

private:
    struct Window
    {
        QString windowClass;
        QString title;
        Handle parent = 0;
    };
    QList<Window> m_windows;
};

} // namespace korvesta::test
