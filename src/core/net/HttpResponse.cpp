#include "net/HttpResponse.h"

#include <QByteArrayList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

// A head larger than this is no answer we could use.
constexpr qsizetype kMaxHead = 64 * 1024;
// A chunk-size line: hex digits and perhaps an extension, never more than this.
constexpr qsizetype kMaxChunkLine = 1024;

const QString kCut = u"内容不完整：服务器在回答结束前断开了连接"_s;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A body past the limit, whichever framing told it: its length, a chunk's, or the bytes that came.
QString overLimit(qint64 maxBody)
{
    return u"内容超过 %1 字节的上限"_s.arg(maxBody);
}

QString shown(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.first(std::min<qsizetype>(bytes.size(), 40)));
}

} // namespace

QByteArray HttpResponseReader::header(QByteArrayView name) const
{
    for (const auto& [key, value] : m_headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QByteArray HttpResponseReader::codings(QByteArrayView name) const
{
    QByteArrayList found;
    for (const auto& [key, value] : m_headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray& item : value.split(',')) {
            if (const QByteArray coding = item.trimmed().toLower(); !coding.isEmpty() && coding != "identity")
                found.append(coding);
        }
    }
    return found.join(", ");
}

HttpResponseReader::State HttpResponseReader::fail(const QString& why)
{
    m_state = State::Failed;
    m_error = why;
    m_buffer.clear();
    m_at = 0;
    return m_state;
}

HttpResponseReader::State HttpResponseReader::feed(QByteArrayView bytes)
{
    if (m_state == State::Done || m_state == State::Failed)
        return m_state;
    m_buffer.append(bytes);
    if (m_state == State::Head && !readHead())
        return m_state;
    if (m_state == State::Body)
        readBody();
    if (m_at == m_buffer.size()) {
        m_buffer.clear();
        m_at = 0;
    } else if (m_at > kMaxHead) {
        m_buffer.remove(0, m_at);
        m_at = 0;
    }
    return m_state;
}

HttpResponseReader::State HttpResponseReader::close()
{
    if (m_state == State::Done || m_state == State::Failed)
        return m_state;
    // A body that runs to the close is whole then, and so is one whose last chunk came.
    if (m_state == State::Body && (m_framing == Framing::ToClose || m_chunkPart == ChunkPart::Trailer)) {
        m_state = State::Done;
        return m_state;
    }
    return fail(kCut);
}

bool HttpResponseReader::takeLine(QByteArray& line)
{
    const qsizetype end = m_buffer.indexOf('\n', m_at);
    if (end < 0)
        return false;
    line = m_buffer.sliced(m_at, end - m_at);
    if (line.endsWith('\r'))
        line.chop(1);
    m_at = end + 1;
    return true;
}

bool HttpResponseReader::readHead()
{
    for (;;) {
        // The head is read when it is whole, up to the blank line that ends it.
        const qsizetype start = m_at;
        QByteArrayList lines;
        QByteArray line;
        bool ended = false;
        while (!ended && takeLine(line)) {
            if (!line.isEmpty())
                lines.append(line);
            else
                ended = !lines.isEmpty(); // blank lines before the status line are skipped
        }
        // The same limit whether the head came in one piece or in many.
        if ((ended ? m_at : m_buffer.size()) - start > kMaxHead) {
            fail(u"服务器的回答头超过 %1 字节"_s.arg(kMaxHead));
            return false;
        }
        if (!ended) {
            m_at = start;
            return false;
        }

        const QByteArrayList words = lines.first().split(' ');
        const QByteArray code = words.value(1);
        if (!words.first().startsWith("HTTP/") || code.size() != 3 ||
            !std::all_of(code.cbegin(), code.cend(), [](char c) { return c >= '0' && c <= '9'; })) {
            fail(u"服务器的回答不是 HTTP：“%1”"_s.arg(shown(lines.first())));
            return false;
        }
        const int status = code.toInt();
        m_version = words.first();
        m_headers.clear();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray& text = lines.at(i);
            if (isBlank(text.front())) {
                // A blank-led line right after the status line continues nothing, and a header
                // hidden in it could frame the body otherwise than we would read it.
                if (m_headers.isEmpty()) {
                    fail(u"服务器的回答头格式错误：“%1”"_s.arg(shown(text)));
                    return false;
                }
                m_headers.last().second += ' ' + text.trimmed(); // a folded line continues the last
                continue;
            }
            const qsizetype colon = text.indexOf(':');
            if (colon > 0)
                m_headers.append({text.first(colon).trimmed(), text.sliced(colon + 1).trimmed()});
        }
        // An interim answer (100 Continue) is followed by the real one.
        if (status >= 100 && status < 200 && status != 101)
            continue;
        m_status = status;
        return startBody();
    }
}

bool HttpResponseReader::startBody()
{
    if (m_status == 204 || m_status == 304) {
        m_state = State::Done;
        return false;
    }
    // We ask for no compression, and a compressed body would be read as text.
    if (const QByteArray coding = codings("Content-Encoding"); !coding.isEmpty()) {
        fail(u"服务器发来压缩的内容（%1），无法读取"_s.arg(QString::fromLatin1(coding)));
        return false;
    }
    // Chunked alone is ours to read. An HTTP/1.0 answer has no transfer codings: the framing of
    // one that names any cannot be trusted.
    const QByteArray transfer = codings("Transfer-Encoding");
    if (transfer == "chunked" && m_version != "HTTP/1.0") {
        m_framing = Framing::Chunked;
    } else if (!transfer.isEmpty()) {
        fail(u"服务器用了不支持的传输编码 %1"_s.arg(QString::fromLatin1(transfer)));
        return false;
    } else {
        // Every Content-Length, and every value of a list, must be the same number.
        qint64 length = -1;
        for (const auto& [key, value] : std::as_const(m_headers)) {
            if (key.compare("Content-Length", Qt::CaseInsensitive) != 0)
                continue;
            for (const QByteArray& item : value.split(',')) {
                const QByteArray digits = item.trimmed();
                bool isNumber = !digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), [](char c) {
                    return c >= '0' && c <= '9';
                });
                const qint64 n = isNumber ? digits.toLongLong(&isNumber) : -1;
                if (!isNumber || (length >= 0 && n != length)) {
                    fail(u"服务器给出的 Content-Length 无效：%1"_s.arg(shown(value)));
                    return false;
                }
                length = n;
            }
        }
        if (length > m_maxBody) {
            fail(overLimit(m_maxBody));
            return false;
        }
        m_framing = length >= 0 ? Framing::Length : Framing::ToClose;
        m_left = length;
        if (length == 0) {
            m_state = State::Done;
            return false;
        }
    }
    m_state = State::Body;
    return true;
}

bool HttpResponseReader::append(QByteArrayView bytes)
{
    if (m_body.size() + bytes.size() > m_maxBody) {
        fail(overLimit(m_maxBody));
        return false;
    }
    m_body.append(bytes);
    return true;
}

void HttpResponseReader::readBody()
{
    const QByteArrayView rest = QByteArrayView(m_buffer).sliced(m_at);
    switch (m_framing) {
    case Framing::ToClose:
        if (append(rest))
            m_at = m_buffer.size();
        break;
    case Framing::Length: {
        const qsizetype n = qsizetype(std::min<qint64>(m_left, rest.size()));
        if (!append(rest.first(n)))
            break;
        m_at += n;
        m_left -= n;
        if (m_left == 0)
            m_state = State::Done;
        break;
    }
    case Framing::Chunked:
        while (m_state == State::Body && readChunks()) {
        }
        break;
    case Framing::None:
        break;
    }
}

// One step of the chunked body; false when it waits for more bytes or has ended.
bool HttpResponseReader::readChunks()
{
    QByteArray line;
    switch (m_chunkPart) {
    case ChunkPart::Size: {
        if (!takeLine(line)) {
            if (m_buffer.size() - m_at > kMaxChunkLine)
                fail(u"分块长度无效：“%1”"_s.arg(shown(QByteArrayView(m_buffer).sliced(m_at))));
            return false;
        }
        qsizetype i = 0;
        qint64 size = 0;
        bool overflow = false;
        for (int d; i < line.size() && (d = hexDigit(line[i])) >= 0; ++i) {
            overflow = overflow || size >> 58 != 0; // more digits than any body could need
            if (!overflow)
                size = size * 16 + d;
        }
        const qsizetype digits = i;
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (digits == 0 || overflow || (i < line.size() && line[i] != ';')) {
            fail(u"分块长度无效：“%1”"_s.arg(shown(line)));
            return false;
        }
        if (size > m_maxBody - m_body.size()) {
            fail(overLimit(m_maxBody));
            return false;
        }
        m_left = size;
        m_chunkPart = size == 0 ? ChunkPart::Trailer : ChunkPart::Data;
        return true;
    }
    case ChunkPart::Data: {
        const QByteArrayView rest = QByteArrayView(m_buffer).sliced(m_at);
        const qsizetype n = qsizetype(std::min<qint64>(m_left, rest.size()));
        if (!append(rest.first(n)))
            return false;
        m_at += n;
        m_left -= n;
        if (m_left > 0)
            return false;
        m_chunkPart = ChunkPart::DataEnd;
        return true;
    }
    case ChunkPart::DataEnd: {
        const QByteArrayView rest = QByteArrayView(m_buffer).sliced(m_at);
        if (rest.isEmpty() || (rest.front() == '\r' && rest.size() < 2))
            return false;
        const qsizetype end = rest.startsWith("\r\n") ? 2 : rest.front() == '\n' ? 1 : 0;
        if (end == 0) {
            fail(u"分块格式错误：分块之后不是换行"_s);
            return false;
        }
        m_at += end;
        m_chunkPart = ChunkPart::Size;
        return true;
    }
    case ChunkPart::Trailer:
        for (qsizetype start = m_at; takeLine(line); start = m_at) {
            if (line.isEmpty()) {
                m_state = State::Done;
                return false;
            }
            m_trailerSize += m_at - start;
        }
        // the trailer is a head after the body, and bounded as one
        if (m_trailerSize + (m_buffer.size() - m_at) > kMaxHead)
            fail(u"服务器的回答尾部超过 %1 字节"_s.arg(kMaxHead));
        return false;
    }
    return false;
}

} // namespace korvesta
