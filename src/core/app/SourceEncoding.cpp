#include "app/SourceEncoding.h"

#include "app/Files.h"
#include "app/Gbk.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

bool isStrictUtf8(const QByteArray& bytes, QString* text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

std::optional<SourceEncoding> parseSourceEncoding(const QString& text)
{
    const QString name = text.trimmed();
    if (name.isEmpty() || name.compare(u"GBK"_s, Qt::CaseInsensitive) == 0)
        return SourceEncoding::Gbk;
    if (name.compare(u"UTF-8"_s, Qt::CaseInsensitive) == 0 ||
        name.compare(u"UTF8"_s, Qt::CaseInsensitive) == 0)
        return SourceEncoding::Utf8;
    if (name == u"自动"_s)
        return SourceEncoding::Auto;
    return std::nullopt;
}

QString sourceEncodingText(SourceEncoding encoding)
{
    switch (encoding) {
    case SourceEncoding::Utf8:
        return u"UTF-8"_s;
    case SourceEncoding::Auto:
        return u"自动"_s;
    case SourceEncoding::Gbk:
        break;
    }
    return u"GBK"_s;
}

QString decodeSourceBytes(const QByteArray& bytes, SourceEncoding encoding)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        return decoder.decode(QByteArrayView(bytes).sliced(3));
    }
    if (encoding == SourceEncoding::Utf8) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        return decoder.decode(bytes);
    }
    if (encoding == SourceEncoding::Auto) {
        const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; });
        QString text;
        if (!ascii && isStrictUtf8(bytes, &text))
            return text;
    }
    return fromGbk(bytes);
}

QString readSourceFile(const QString& path, SourceEncoding encoding, qint64 maxBytes)
{
    if (!fileExists(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes)
        return {};
    return withCrLfLines(decodeSourceBytes(file.read(maxBytes), encoding));
}

} // namespace korvesta
