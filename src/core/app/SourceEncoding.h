#pragma once

#include <QByteArray>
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

// UTF-8 text without a leading byte-order mark. Bytes that are no UTF-8 character, one cut off at
// the end included, become U+FFFD: nothing is dropped without a trace.
QString decodeUtf8(QByteArrayView bytes);
// A leading UTF-8 byte-order mark means UTF-8 whatever was asked, since it cannot start GBK text.
// Auto takes UTF-8 when the bytes are strict UTF-8 and hold a character beyond ASCII.
QString decodeSourceBytes(const QByteArray& bytes, SourceEncoding encoding);
// ReadTextFile with the file's encoding: every line followed by CR LF, empty when there is no file.
QString readSourceFile(const QString& path, SourceEncoding encoding, qint64 maxBytes = qint64(1) << 31);

} // namespace korvesta
