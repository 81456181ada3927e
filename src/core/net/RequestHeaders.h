#pragma once

#include "app/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace korvesta {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// "Name: value" lines, separated by CR LF or LF; blank lines are skipped. A name is an HTTP
// token, a value holds no control character. The error names the first line that is no header
// and never quotes a value: it may be a secret.
Result<HttpHeaders> parseRequestHeaders(const QString& text);

// The lines with each value replaced by a mark, for anything printed or shown.
QString maskedRequestHeaders(const QString& text);
// The headers as the user left the masked lines: a line still holding the mark keeps the value
// it stands for in original (the next unused line of the same name), any other line is taken as
// typed, and a line taken out is gone. So editing the shown text never loses a hidden value.
QString unmaskedRequestHeaders(const QString& edited, const QString& original);

} // namespace korvesta
