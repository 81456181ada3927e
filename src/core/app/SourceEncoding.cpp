#include "app/SourceEncoding.h"

#include "app/Files.h"
#include "app/Gbk.h"
#include "app/Parallel.h"
#include "app/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace korvesta {

// Strict: no overlong forms, no surrogates, nothing past U+10FFFF, no character cut off at the
// end. GBK text often looks like the loose forms.
bool isStrictUtf8(QByteArrayView bytes, QString* text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = decoder.decode(bytes);
    return !decoder.hasError();
}

namespace {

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
    // Each two-byte character leaves a character of room: a million rows with a Chinese name
    // each leave megabytes, held as long as the text unless given back.
    if (text.capacity() - size >= kParallelDecodeFrom / 2)
        text.squeeze();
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

Result<QString> readSourceFile(const QString& path, SourceEncoding encoding, qint64 maxBytes)
{
    // in one piece: the file is read and decoded once
    SourceFileReader reader(path, encoding, maxBytes, maxBytes);
    QString text;
    for (QString piece; reader.next(piece);)
        text += piece;
    if (!reader.error().isEmpty())
        return fail(reader.error());
    return text;
}

SourceFileReader::SourceFileReader(const QString& path, SourceEncoding encoding, qint64 pieceBytes,
                                   qint64 maxBytes)
    : m_path(path), m_encoding(encoding), m_pieceBytes(std::max<qint64>(1, pieceBytes)), m_maxBytes(maxBytes)
{
    if (!fileExists(path))
        return;
    if (Status opened = m_check.open(m_file, path); !opened)
        failWith(opened.error());
    else if (m_file.size() > maxBytes)
        failWith(u"文件过大 "_s + QString::number(m_file.size()) + u" 字节"_s);
    else
        m_size = m_file.size();
}

void SourceFileReader::failWith(const QString& reason)
{
    m_error = u"读取出错 "_s + QDir::toNativeSeparators(m_path) + u' ' + reason;
    m_file.close();
    m_done = true;
}

// The bytes of the next whole lines, or the rest of the file; whether they end it.
bool SourceFileReader::readLines(QByteArray& bytes)
{
    bytes = std::exchange(m_rest, {});
    if (!m_file.isOpen())
        return true;
    for (;;) {
        // no room for more than the file holds: a whole file in one piece asks for its limit
        const qint64 want = std::min({m_pieceBytes, m_maxBytes - m_read, std::max<qint64>(1, m_size - m_read)});
        const qsizetype had = bytes.size();
        qint64 got = 0;
        if (want > 0) {
            bytes.resize(had + want);
            if (want >= kParallelDecodeFrom)
                touchRoom(bytes.data() + had, want);
            const Result<qint64> read = fileOperations().read(m_file, m_path, bytes.data() + had, want);
            // a piece that could not be read must not pass for the end of the file
            if (!read) {
                failWith(read.error());
                bytes.clear();
                return true;
            }
            got = *read;
            bytes.truncate(had + got);
            m_read += got;
        }
        if (got == 0 || m_read >= m_maxBytes || m_file.atEnd()) {
            // what was read is the file only if it is still the file that was opened, whole
            if (m_read != m_size)
                failWith(u"只读到 "_s + QString::number(m_read) + u" / "_s + QString::number(m_size) + u" 字节"_s);
            else if (Status same = m_check.unchanged(m_file); !same)
                failWith(same.error());
            // a source another file took the place of is not the one that was read
            else if (Status there = m_check.stillAt(m_path); !there)
                failWith(there.error());
            if (!m_error.isEmpty())
                bytes.clear();
            return true;
        }
        if (const qsizetype lineFeed = bytes.lastIndexOf('\n'); lineFeed >= 0) {
            m_rest = bytes.sliced(lineFeed + 1);
            bytes.truncate(lineFeed + 1);
            return false;
        }
    }
}

// Auto takes UTF-8 when the whole file is strict UTF-8 and holds a character beyond ASCII; the
// pieces after the first are read for that and read again after.
bool SourceFileReader::utf8Throughout(const QByteArray& first, bool last)
{
    const qint64 read = m_read;
    const QByteArray rest = m_rest;
    bool beyondAscii = false;
    bool strict = true;
    QByteArray bytes = first;
    for (QString text;;) {
        if (!std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; })) {
            beyondAscii = true;
            strict = isStrictUtf8(bytes, &text);
        }
        if (last || !strict)
            break;
        last = readLines(bytes);
    }
    if (m_read != read || m_rest != rest) {
        m_file.seek(read);
        m_read = read;
        m_rest = rest;
    }
    return beyondAscii && strict;
}

bool SourceFileReader::next(QString& piece)
{
    piece.clear();
    if (m_done)
        return false;
    QByteArray bytes;
    const bool last = readLines(bytes);
    if (!m_error.isEmpty())
        return false;
    const bool first = std::exchange(m_first, false);
    if (first) {
        // A leading UTF-8 byte-order mark means UTF-8 whatever was asked, since it cannot start GBK text.
        m_utf8 = bytes.startsWith("\xEF\xBB\xBF") || m_encoding == SourceEncoding::Utf8 ||
                 (m_encoding == SourceEncoding::Auto && utf8Throughout(bytes, last));
        if (!m_error.isEmpty())
            return false;
    }
    if (!m_utf8) {
        piece = decodeGbkInPieces(bytes);
    } else if (first) {
        piece = decodeUtf8(bytes);
    } else {
        // only the text's first bytes can be its mark: later ones are a character of a line
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        piece = decoder.decode(bytes);
    }
    bytes = QByteArray();
    piece = withCrLfBreaks(piece);
    // The last line ends with CR LF, whichever piece it began in.
    const auto lastTwo = [&] { return piece.size() >= 2 ? piece.last(2) : (m_tail + piece).right(2); };
    if (last) {
        m_done = true;
        if (const QString end = lastTwo(); !end.isEmpty() && end != u"\r\n"_s)
            piece += u"\r\n"_s;
    } else {
        m_tail = lastTwo();
    }
    return true;
}

} // namespace korvesta
