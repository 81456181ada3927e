#pragma once

#include "net/RequestHeaders.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>

namespace korvesta {

inline constexpr int kHttpLimitMs = 10000;
inline constexpr qint64 kHttpMaxBody = qint64(64) << 20;

struct HttpResult
{
    bool ok = false;
    QByteArray body; // the body whatever the status
    int status = 0;
    QString error; // what went wrong, for fetchFailureLine
    QByteArray contentType; // the Content-Type header as sent
};

// The task line of a failed fetch: "网页读取失败 " + address + what happened, and the HTTP status
// where one came.
QString fetchFailureLine(const QString& address, const HttpResult& result);

// GET of an http or https address with no extra headers; the limit covers the whole request,
// redirects included. A body counts only when its framing shows it whole. Blocks only its caller:
// the request runs on a network thread of its own.
HttpResult httpFetch(const QString& address, int limitMs = kHttpLimitMs, qint64 maxBytes = kHttpMaxBody);
// The same with request headers a site asks for (Referer, User-Agent, Cookie), sent to its site
// only (host and port): a redirect elsewhere goes without them. The wait ends early, as a
// failure, once cancel turns true, and the request ends with it.
HttpResult httpFetch(const QString& address, const HttpHeaders& headers, int limitMs = kHttpLimitMs,
                     qint64 maxBytes = kHttpMaxBody, const std::atomic<bool>* cancel = nullptr);

// Whether a redirect from one address to the other stays with the site a rule's request headers
// were written for, so they go on with it.
bool sameSiteForHeaders(const QUrl& origin, const QUrl& target);

// A charset the answer declares (the Content-Type header, else a <meta> in the first 1,024
// bytes) decides when it names UTF-8, GBK, GB2312 or GB18030; the bytes decide otherwise.
QString decodeBody(const QByteArray& bytes, const QByteArray& contentType = {});
bool isUtf8(const QByteArray& bytes);

} // namespace korvesta
