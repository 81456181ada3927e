#pragma once

#include "app/Result.h"
#include "app/SafeWrite.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

namespace korvesta {

// The encoding of a local source file (rule key 文件编码).
enum class SourceEncoding { Gbk, Utf8, Auto };

// "" and "GBK" give Gbk, "UTF-8" (or "UTF8") Utf8, "自动" Auto, letter case aside; nullopt otherwise.
std::optional<SourceEncoding> parseSourceEncoding(const QString& text);
// The stored form: "GBK", "UTF-8", "自动".
QString sourceEncodingText(SourceEncoding encoding);
inline constexpr char16_t kSourceEncodingChoices[] = u"GBK、UTF-8 或 自动";

// Whether the bytes are UTF-8 in its strict form throughout; text is what they read as, so that
// bytes found to be UTF-8 are not decoded again.
bool isStrictUtf8(QByteArrayView bytes, QString* text);
// UTF-8 text without a leading byte-order mark. Bytes that are no UTF-8 character, one cut off at
// the end included, become U+FFFD: nothing is dropped without a trace.
QString decodeUtf8(QByteArrayView bytes);
// A leading UTF-8 byte-order mark means UTF-8 whatever was asked, since it cannot start GBK text.
// Auto takes UTF-8 when the bytes are strict UTF-8 and hold a character beyond ASCII.
QString decodeSourceBytes(const QByteArray& bytes, SourceEncoding encoding);
inline constexpr qint64 kMaxSourceBytes = qint64(1) << 31;
// A large source is read in pieces of about this many bytes, so its text is never held whole.
inline constexpr qint64 kSourcePieceBytes = qint64(4) << 20;

// ReadTextFile with the file's encoding: every line followed by CR LF, empty when there is no file.
// A file that cannot be read whole as it was when opened (a read error, a pipe or a device in its
// place, larger than maxBytes, changed meanwhile) fails with "读取出错 " + path + the reason.
Result<QString> readSourceFile(const QString& path, SourceEncoding encoding, qint64 maxBytes = kMaxSourceBytes);

// A source file read as readSourceFile reads it, a piece at a time: each piece is the text of
// about pieceBytes bytes, cut just after a line feed (a byte that is never part of a GBK or UTF-8
// character), and the pieces put together are readSourceFile's text. In Auto encoding the file is
// looked over once first when it takes more than one piece: its encoding depends on all of it.
class SourceFileReader
{
public:
    SourceFileReader(const QString& path, SourceEncoding encoding, qint64 pieceBytes = kSourcePieceBytes,
                     qint64 maxBytes = kMaxSourceBytes);
    // The next piece; false once the last was given, or when the file fails to read. There is
    // always one when it reads, empty for no text.
    bool next(QString& piece);
    // Why the file was not read whole, as readSourceFile says it; empty while it reads well.
    const QString& error() const { return m_error; }
    bool atEnd() const { return m_done; } // the last piece was given
    qint64 size() const { return m_size; } // of the file; 0 when it is not read
    qint64 bytesRead() const { return m_read - m_rest.size(); }

private:
    bool readLines(QByteArray& bytes);
    bool utf8Throughout(const QByteArray& first, bool last);
    void failWith(const QString& reason);

    QString m_path;
    QFile m_file;
    ReadCheck m_check;
    QString m_error;
    SourceEncoding m_encoding;
    qint64 m_pieceBytes;
    qint64 m_maxBytes;
    qint64 m_size = 0;
    qint64 m_read = 0;
    QByteArray m_rest; // read past the last line feed of the piece before
    bool m_first = true;
    bool m_done = false;
    bool m_utf8 = false;
    QString m_tail; // the last characters given, to end the text with a line end
};

} // namespace korvesta
