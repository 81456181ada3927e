#pragma once

#include <QByteArray>
#include <QString>

namespace korvesta {

// Every text file of ours and TongDaXin's is code page 936; ICU's "GBK" is that page.
QByteArray toGbk(QStringView text);
QString fromGbk(QByteArrayView bytes);

} // namespace korvesta
