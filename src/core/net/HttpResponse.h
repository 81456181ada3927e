#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace korvesta {

// An HTTP/1.1 answer read from the bytes of its connection as they come. The body ends where its
// framing says: the last chunk, the Content-Length, or else the close of the connection. A body
// that framing leaves unfinished, a chunk size that is no number, or a chunk not ended by a line
// break fails the answer, so a cut page is never taken for a whole one.
class HttpResponseReader
{
public:
    enum class State { Head, Body, Done, Failed };

    explicit HttpResponseReader(qint64 maxBody) : m_maxBody(maxBody) {}

    // The state once these bytes are read.
    State feed(QByteArrayView bytes);
    // The connection closed: a body that runs to the close ends here; anything unfinished fails.
    State close();

    State state() const { return m_state; }
    bool hasHead() const { return m_status != 0; } // the final answer's, not an interim 1xx
    int status() const { return m_status; }
    // The first value of a header, its name in any letter case; empty when there is none.
    QByteArray header(QByteArrayView name) const;
    QByteArray takeBody() { return std::exchange(m_body, {}); }
    QString error() const { return m_error; }

private:
    enum class Framing { None, Length, Chunked, ToClose };
    enum class ChunkPart { Size, Data, DataEnd, Trailer };

    // The codings every line of a coding header names, in order, identity left out: "chunked, gzip".
    QByteArray codings(QByteArrayView name) const;
    State fail(const QString& why);
    bool readHead();
    bool startBody();
    void readBody();
    bool readChunks();
    // One line of the buffer from m_at, without its line end; false when it has not all come.
    bool takeLine(QByteArray& line);
    bool append(QByteArrayView bytes);

    qint64 m_maxBody;
    State m_state = State::Head;
    QByteArray m_buffer; // bytes not yet taken
    qsizetype m_at = 0;  // where the untaken bytes begin in m_buffer
    int m_status = 0;
    QByteArray m_version; // "HTTP/1.1"
    QList<std::pair<QByteArray, QByteArray>> m_headers;
    Framing m_framing = Framing::None;
    ChunkPart m_chunkPart = ChunkPart::Size;
    qint64 m_left = 0; // of the Content-Length or the chunk
    qsizetype m_trailerSize = 0; // the trailer lines read so far
    QByteArray m_body;
    QString m_error;
};

} // namespace korvesta
