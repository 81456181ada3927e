#pragma once

#include "app/Result.h"

#include <QDateTime>
#include <QString>

namespace korvesta {

inline constexpr char16_t kPickerFirstItem[] = u"添加已有采集规则";
inline constexpr char16_t kAddressPrefix[] = u"http://";

// The entry 添加 makes of the dialog's address and note, or the message that refuses them.
Result<QString> webSourceEntry(const QString& note, const QString& address);

// The help text on the date placeholders, with today's value of each.
QString webDialogHelpText(const QDateTime& now);

} // namespace korvesta
