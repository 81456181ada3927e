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

} // namespace korvesta
