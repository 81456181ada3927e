#include "tdx/TdxWindows.h"

namespace korvesta {

namespace {
// Without Win32 there is no TongDaXin window to find.
class NullTdxWindows final : public TdxWindows
{
public:
    Handle findTopLevel(const QString&, const QString&) override { return 0; }
    Handle findChild(Handle, const QString&) override { return 0; }
    bool post(Handle, quint32, quintptr, qintptr) override { return false; }
};
} // namespace

std::unique_ptr<TdxWindows> makeSystemTdxWindows()
{
    return std::make_unique<NullTdxWindows>();
}

} // namespace korvesta
