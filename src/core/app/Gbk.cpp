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
    QString text = decoder.decode(bytes);
    // A lead byte cut off at the end stays in the decoder's state; an ASCII byte after it makes
    // it come out as a replacement character instead of vanishing.
    if (!bytes.isEmpty() && uchar(bytes.back()) >= 0x81) {
        text += decoder.decode(QByteArrayView("\n", 1));
        text.chop(1);
    }
    return text;
}

} // namespace korvesta
