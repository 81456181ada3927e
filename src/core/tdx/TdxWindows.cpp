#include "tdx/TdxWindows.h"

#include "app/Files.h"

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {
constexpr quintptr kRefreshData = 33048;
constexpr quintptr kReloadData = 7090;
} // namespace

void closeDataManager(TdxWindows& windows)
{
    const TdxWindows::Handle manager = windows.findTopLevel(u"#32770"_s, u"自定义数据管理器"_s);
    if (manager)
        windows.post(manager, kWmSysCommand, kScClose, 0);
}

void notifyTdx(TdxWindows& windows)
{
    const TdxWindows::Handle main = windows.findTopLevel(u"TdxW_MainFrame_Class"_s, QString());
    if (!main)
        return;
    const TdxWindows::Handle target = windows.findChild(main, u"#32770"_s);
    if (!target)
        return;
    windows.post(target, kWmCommand, kRefreshData, 0);
    // TongDaXin gets time to act on the first command before its data manager is closed.
    delay(1000);
    closeDataManager(windows);
    delay(10);
    windows.post(target, kWmCommand, kReloadData, 0);
}

} // namespace korvesta
