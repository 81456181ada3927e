#include "app/Gbk.h"
#include "app/GbkSystem.h"

#include <QStringDecoder>
#include <QStringEncoder>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

// Through ICU, "GBK" is Windows' code page 936; "GB2312" would be the strict 1980 set.
constexpr char kCodec[] = "GBK";

void requireConverter(bool valid)
{
    if (!valid)
        qFatal("%s", qPrintable(gbkConverterProblem()));
}

} // namespace

QString gbkConverterProblem()
{
    if (QStringEncoder(kCodec).isValid() && QStringDecoder(kCodec).isValid())
        return {};
    return u"Korvesta cannot start: this Qt has no GBK converter (code page 936), so it could neither "
           "read nor write TongDaXin's files. Install a Qt built with ICU."_s;
}

QByteArray toGbk(QStringView text, QString* unencodable)
{
    QStringEncoder encoder(kCodec);
    requireConverter(encoder.isValid());
    // A high surrogate at the end would wait in the encoder's state for its partner and vanish.
    const bool cutPair = !text.isEmpty() && text.back().isHighSurrogate();
    QByteArray bytes = encoder.encode(cutPair ? text.chopped(1) : text);
    if (cutPair)
        bytes += '?';
    if (unencodable && (encoder.hasError() || cutPair)) {
        // Rare: find the characters one code point at a time.
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const QStringView one = text.sliced(i, length);
            QStringEncoder single(kCodec);
            const QByteArray encoded = single.encode(one);
            if ((single.hasError() || one.back().isHighSurrogate()) && !unencodable->contains(one))
                unencodable->append(one);
            i += length;
        }
    }
    return bytes;
}

QString systemFromGbk(QByteArrayView bytes)
{
    QStringDecoder decoder(kCodec);
    requireConverter(decoder.isValid());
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
