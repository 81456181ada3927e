#include "rules/WebDialog.h"

#include "extract/TimeText.h"

using namespace Qt::StringLiterals;

namespace korvesta {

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
