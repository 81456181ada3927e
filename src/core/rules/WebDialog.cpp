#include "rules/WebDialog.h"

#include "extract/TimeText.h"
#include "rules/SourceList.h"

using namespace Qt::StringLiterals;

namespace korvesta {

Result<QString> webSourceEntry(const QString& note, const QString& address)
{
    if (address == QString::fromUtf16(kAddressPrefix) || address.size() < 12)
        return fail(u"请输入一个完整网页地址"_s);
    // A note holding 】 would move the start of the address.
    if (note.isEmpty() || note.contains(u'】'))
        return fail(u"请输入一个备注,以便管理"_s);
    return SourceEntry::make(note, address);
}

QString webDialogHelpText(const QDateTime& now)
{
    const QDate day = now.date();
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    const QString tab = u"\t"_s;
    const QStringList lines = {
        u"网址中如果需要其中时间跟随当日时间变化"_s,
        u"格式 【时间1】 代替 "_s + normalizeTime(now, TimeForm::Dashed) + tab + u"       格式 【时间2】 代替 "_s
            + normalizeTime(now, TimeForm::Compact),
        u"格式 【时间3】 代替 "_s + normalizeTime(now, TimeForm::Unpadded) + tab + u"       格式 【时间4】 代替 "_s
            + normalizeTime(now, TimeForm::DashedShort),
        u"格式 【时间5】 代替年 "_s + QString::number(day.year()) + tab + u"      格式 【时间6】 代替月 "_s
            + QString::number(day.month()),
        u"格式 【时间7】 代替月 "_s + two(day.month()) + tab + u"      格式 【时间8】 代替日 "_s
            + QString::number(day.day()),
        u"格式 【时间9】 代替日 "_s + two(day.day()),
    };
    return lines.join(u"\r\n"_s);
}

} // namespace korvesta
