#pragma once

#include "app/Durability.h"
#include "app/Result.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace korvesta {

// What users type may use "\" as well as "/".
QString toQtPath(const QString& path);
// toQtPath with "." and ".." steps and doubled separators removed, keeping the "//" that starts a
// network path on every system (QDir::cleanPath drops it outside Windows).
QString cleanQtPath(const QString& path);

// What reading an outside file may cost at most.
inline constexpr qint64 kMaxReadBytes = qint64(1) << 31;

// GBK text; every line (ended by CR LF, a lone CR or a lone LF) comes back followed by CR LF.
// A leading UTF-8 byte-order mark is skipped. Empty when the path is not an existing file.
// maxBytes bounds what an outside file may cost.
QString readTextFile(const QString& path, qint64 maxBytes = kMaxReadBytes);
// readTextFile for a caller that rewrites what it read: a file that exists but cannot be read
// whole is a failure (as readFileBytes's), never empty text. A missing file is empty text.
Result<QString> loadTextFile(const QString& path, qint64 maxBytes = kMaxReadBytes);
// The whole file, or why not: "读取出错 " + path + the reason (it cannot be opened or read, or
// holds more than maxBytes). `stamp`, when given, gets the stamp of the file read.
Result<QByteArray> readFileBytes(const QString& path, qint64 maxBytes = kMaxReadBytes, FileStamp* stamp = nullptr);
// The same for a file too large to hold at once: its bytes from offset on, handed to take a piece
// of at most pieceBytes at a time, as checked as readFileBytes's. The count handed; a file that
// cannot be read, ends early or changes meanwhile fails as readFileBytes does, and a failure of
// take is returned as it is.
Result<qint64> readFilePieces(const QString& path, qint64 offset, qint64 pieceBytes,
                              const std::function<Status(QByteArrayView piece)>& take);
// The text with every line (ended by CR LF, a lone CR or a lone LF) followed by CR LF, as
// readTextFile gives it.
QString withCrLfLines(const QString& text);
// The same for a piece of a text: its lone CRs and LFs become CR LF, one at its end included, and
// nothing is added after its last line. The text itself when it has none.
QString withCrLfBreaks(const QString& piece);
// The text in GBK followed by one CR LF, replacing the file atomically; refused, the old file
// kept, when the text holds a character GBK cannot hold.
Status writeTextFile(const QString& path, const QString& text);
// Any bytes, replacing the file atomically; on failure the old file stays and the error reads
// "写入失败 " + path + reason.
Status writeWholeFile(const QString& path, const QByteArray& bytes);
bool fileExists(const QString& path);
bool pathExists(const QString& path);
// Creates every folder of the path. On failure the error reads "创建目录出错 " + the prefix that
// could not be made.
Status makeFolders(const QString& path);
// Deletes everything inside the folder; the folder stays; failures are skipped.
void clearFolder(const QString& path);
// Names without their last four characters, this folder first, then sub-folders in order
// (names starting with "." and hidden entries left out).
QStringList findFilesRecursive(const QString& folder, const QString& pattern);

// Waits go through a replaceable sleeper so that tests record pauses instead of sleeping.
using Sleeper = std::function<void(int ms)>;
void setSleeper(Sleeper sleeper); // an empty one restores the real sleep
void delay(int ms);

} // namespace korvesta
