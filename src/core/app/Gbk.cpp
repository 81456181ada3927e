#include "app/Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace korvesta {

QByteArray toGbk(QStringView text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

QString fromGbk(QByteArrayView bytes)
{
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

} // namespace korvesta
