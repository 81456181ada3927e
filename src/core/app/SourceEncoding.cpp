#include "app/SourceEncoding.h"

#include "app/Files.h"
#include "app/Gbk.h"
#include "app/Parallel.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

bool isStrictUtf8(const QByteArray& bytes, QString* text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = decoder.decode(bytes);
    return !decoder.hasError();
}

// Below this a text is decoded on one thread.
constexpr qsizetype kParallelDecodeFrom = qsizetype(1) << 20;

// Decodes a large text in pieces on the pool. Each piece ends just after a line feed, a byte that
// is never part of a GBK character (trail bytes are 0x40 and above), so no character is cut.
QString decodeGbkInPieces(const QByteArray& bytes)
{
    const qsizetype pieceCount = qsizetype(workerThreads()) * 2;
    if (bytes.size() < kParallelDecodeFrom || pieceCount < 4)
        return fromGbk(bytes);
    QList<qsizetype> starts{0};
    for (qsizetype i = 1; i < pieceCount; ++i) {
        const qsizetype lineFeed =
            bytes.indexOf('\n', std::max(starts.last(), bytes.size() * i / pieceCount));
        if (lineFeed < 0)
            break;
        if (lineFeed + 1 < bytes.size() && lineFeed + 1 > starts.last())
            starts.append(lineFeed + 1);
    }
    // Each piece is decoded into the final text at its byte offset (a character takes at least a
    // byte), then the pieces are closed up: no piece needs a text of its own, which would stay
    // with the thread that made it.
    QString text(bytes.size() + 1, Qt::Uninitialized);
    char16_t* const base = reinterpret_cast<char16_t*>(text.data());
    std::vector<qsizetype> ends(size_t(starts.size()));
    parallelFor(starts.size(), [&](qsizetype i) {
        const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : bytes.size();
        ends[size_t(i)] = fromGbkInto(QByteArrayView(bytes).sliced(starts[i], end - starts[i]), base + starts[i]) - base;
    });
    qsizetype size = 0;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const qsizetype length = ends[size_t(i)] - starts[i];
        if (size != starts[i])
            std::memmove(base + size, base + starts[i], size_t(length) * sizeof(char16_t));
        size += length;
    }
    text.truncate(size);
    if (size < text.capacity() / 4 * 3)
        text.squeeze(); // a text of mostly two-byte characters
    return text;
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

QString decodeUtf8(QByteArrayView bytes)
{
    // A decoder that keeps state would hold a character cut off at the end back for more bytes
    // that never come, and the text would lose it silently.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

QString decodeSourceBytes(const QByteArray& bytes, SourceEncoding encoding)
{
    if (bytes.startsWith("\xEF\xBB\xBF") || encoding == SourceEncoding::Utf8)
        return decodeUtf8(bytes);
    if (encoding == SourceEncoding::Auto) {
        const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; });
        QString text;
        if (!ascii && isStrictUtf8(bytes, &text))
            return text;
    }
    return decodeGbkInPieces(bytes);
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
