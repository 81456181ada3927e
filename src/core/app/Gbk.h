#pragma once

#include <QByteArray>
#include <QString>

namespace korvesta {

// Every text file of ours and TongDaXin's is code page 936 (GBK with the euro sign at 0x80).
// A character that GBK cannot hold comes out as "?"; when `unencodable` is given it receives each
// such character once, so that a writer can refuse the text instead of storing the "?".
QByteArray toGbk(QStringView text, QString* unencodable = nullptr);
// Bytes that are no GBK character, a lead byte cut off at the end included, become U+FFFD.
QString fromGbk(QByteArrayView bytes);
// The same text written at `out`, which has room for bytes.size() + 1 characters (a GBK
// character takes at least one byte); returns the end of what was written. Lets pieces of a
// large text be decoded in place, without a text of their own.
char16_t* fromGbkInto(QByteArrayView bytes, char16_t* out);

// Empty when this system converts GBK; otherwise the message to stop with at start-up, since
// without the converter every file would be read and written as empty text.
QString gbkConverterProblem();

} // namespace korvesta
