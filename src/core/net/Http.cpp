#include "net/Http.h"

#include "app/Gbk.h"
#include "app/SourceEncoding.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <future>
#include <memory>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

// The system's proxy settings, except for this machine itself.
class ProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        const QString host = query.peerHostName();
        if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback())
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return systemProxyForQuery(query);
    }
};

// Errors Qt derives from the HTTP status: a full answer arrived, its body counts.
bool isStatusError(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::ProtocolInvalidOperationError        // 400
        || error == QNetworkReply::ProxyAuthenticationRequiredError) // 407
        return true;
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// What went wrong, in the words of the task list where we know better than Qt's text.
QString networkErrorText(const QNetworkReply* reply)
{
    switch (reply->error()) {
    case QNetworkReply::TooManyRedirectsError:
        return u"重定向次数过多（循环重定向？）"_s;
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProtocolUnknownError:
        return u"重定向到不允许的地址（只接受 http 和 https）"_s;
    case QNetworkReply::RemoteHostClosedError:
        return u"内容不完整：服务器在回答结束前断开了连接"_s;
    case QNetworkReply::ConnectionRefusedError:
        return u"连接被拒绝"_s;
    case QNetworkReply::HostNotFoundError:
        return u"找不到主机"_s;
    default:
        return reply->errorString();
    }
}

using Promise = std::promise<HttpResult>;

// Lives on the network thread; every request it starts ends by fulfilling its promise. A
// request still open when the thread stops drops its promise, which the caller sees as broken.
class Fetcher : public QObject
{
public:
    Fetcher() { m_manager.setProxyFactory(new ProxyFactory); }

    void start(const QUrl& url, const HttpHeaders& headers, int limitMs, qint64 maxBytes,
               const std::shared_ptr<Promise>& promise)
    {
        QNetworkRequest request(url);
        bool secret = false;
        for (const auto& [name, value] : headers) {
            request.setRawHeader(name, value);
            secret = secret || name.compare("Cookie", Qt::CaseInsensitive) == 0 ||
                     name.compare("Authorization", Qt::CaseInsensitive) == 0;
        }
        // A cookie must not follow a redirect to another host.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             secret ? QNetworkRequest::UserVerifiedRedirectPolicy
                                    : QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = m_manager.get(request);

        struct State
        {
            std::shared_ptr<Promise> promise;
            QByteArray body;
            QString failure; // set when we cut the request short
        };
        auto state = std::make_shared<State>(State{promise, {}, {}});

        auto* deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, reply, [reply, state, limitMs] {
            state->failure = u"超时：%1 毫秒内没有完整的回答"_s.arg(limitMs);
            reply->abort();
        });
        if (secret) {
            QObject::connect(
                reply, &QNetworkReply::redirected, reply, [reply, state, url](const QUrl& target) {
                    const bool sameHost = target.host().compare(url.host(), Qt::CaseInsensitive) == 0;
                    const bool safer = target.scheme() == url.scheme() || target.scheme() == u"https"_s;
                    if (sameHost && safer) {
                        emit reply->redirectAllowed();
                    } else {
                        state->failure = u"带 Cookie 的请求不跟随到其他主机的重定向"_s;
                        reply->abort();
                    }
                });
        }
        QObject::connect(reply, &QIODevice::readyRead, reply, [reply, state, maxBytes] {
            if (!state->failure.isEmpty())
                return;
            state->body += reply->readAll();
            if (state->body.size() > maxBytes) {
                state->failure = u"内容超过 %1 字节的上限"_s.arg(maxBytes);
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, maxBytes] {
            reply->deleteLater();
            if (!state->promise)
                return;
            HttpResult result;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            result.status = status.toInt();
            result.contentType = reply->rawHeader("Content-Type");
            if (state->failure.isEmpty()) {
                state->body += reply->readAll();
                if (state->body.size() > maxBytes)
                    state->failure = u"内容超过 %1 字节的上限"_s.arg(maxBytes);
            }
            if (!state->failure.isEmpty()) {
                result.error = state->failure;
            } else if (reply->error() == QNetworkReply::NoError && result.status >= 200 && result.status < 300) {
                result.ok = true;
                result.body = std::move(state->body);
            } else if (status.isValid() && (reply->error() == QNetworkReply::NoError || isStatusError(reply->error()))) {
                // an error page is no data, however much it looks like it
                result.error = u"服务器没有给出数据"_s;
            } else {
                result.error = networkErrorText(reply);
            }
            state->promise->set_value(std::move(result));
            state->promise.reset();
        });
        deadline->start(limitMs);
    }

private:
    QNetworkAccessManager m_manager;
};

class NetworkThread : public QThread
{
public:
    Fetcher* fetcher() const { return m_fetcher; }

    void startAndWait()
    {
        start();
        m_ready.acquire();
    }

protected:
    void run() override
    {
        // Made and destroyed here, so the manager and its replies belong to this thread.
        Fetcher fetcher;
        m_fetcher = &fetcher;
        m_ready.release();
        exec();
        m_fetcher = nullptr;
    }

private:
    Fetcher* m_fetcher = nullptr;
    QSemaphore m_ready;
};

QMutex g_mutex;
NetworkThread* g_thread = nullptr;

void stopNetworkThread()
{
    NetworkThread* thread = nullptr;
    {
        QMutexLocker lock(&g_mutex);
        std::swap(thread, g_thread);
    }
    if (!thread)
        return;
    thread->quit();
    thread->wait();
    delete thread;
}

HttpResult failed(const QString& error)
{
    HttpResult result;
    result.error = error;
    return result;
}

} // namespace

HttpResult httpFetch(const QString& address, int limitMs, qint64 maxBytes)
{
    return httpFetch(address, HttpHeaders{}, limitMs, maxBytes);
}

HttpResult httpFetch(const QString& address, const HttpHeaders& headers, int limitMs, qint64 maxBytes,
                     const std::atomic<bool>* cancel)
{
    const QUrl url(address);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || url.host().isEmpty())
        return failed(u"不是 http 或 https 地址"_s);

    auto promise = std::make_shared<Promise>();
    std::future<HttpResult> answer = promise->get_future();
    {
        QMutexLocker lock(&g_mutex);
        if (!g_thread) {
            // Stopping the thread before the application object goes keeps static destruction
            // free of Qt objects.
            if (!QCoreApplication::instance() || QCoreApplication::closingDown())
                return failed(u"no application object to run the network on"_s);
            g_thread = new NetworkThread;
            g_thread->startAndWait();
            qAddPostRoutine(stopNetworkThread);
        }
        if (QThread::currentThread() == g_thread)
            return failed(u"a fetch cannot wait on its own network thread"_s);
        Fetcher* fetcher = g_thread->fetcher();
        QMetaObject::invokeMethod(
            fetcher,
            [fetcher, url, headers, limitMs, maxBytes, promise] {
                fetcher->start(url, headers, limitMs, maxBytes, promise);
            },
            Qt::QueuedConnection);
    }
    promise.reset(); // the network thread holds the only one now
    // The request ends on its own deadline; a cancelled caller just stops waiting for it.
    while (cancel && answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (cancel->load())
            return failed(u"已取消"_s);
    }
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return failed(u"the network stopped before the answer came"_s);
    }
}

QString fetchFailureLine(const QString& address, const HttpResult& result)
{
    QString line = u"网页读取失败 "_s + address + u' ' + result.error;
    if (result.status > 0)
        line += u" HTTP "_s + QString::number(result.status);
    return line;
}

QString httpGet(const QString& address, int limitMs, qint64 maxBytes)
{
    return httpGet(address, HttpHeaders{}, limitMs, maxBytes);
}

QString httpGet(const QString& address, const HttpHeaders& headers, int limitMs, qint64 maxBytes,
                const std::atomic<bool>* cancel)
{
    const HttpResult result = httpFetch(address, headers, limitMs, maxBytes, cancel);
    return result.ok ? decodeBody(result.body, result.contentType) : QString();
}

namespace {

enum class Charset { Unknown, Utf8, Gbk };

// The charset named after "charset=" in text, quotes and blanks around it allowed.
Charset charsetAfter(QByteArrayView text)
{
    const qsizetype at = text.indexOf("charset");
    if (at < 0)
        return Charset::Unknown;
    qsizetype i = at + 7;
    const auto skip = [&](auto pred) {
        while (i < text.size() && pred(text[i]))
            ++i;
    };
    skip([](char c) { return c == ' ' || c == '\t'; });
    if (i >= text.size() || text[i] != '=')
        return Charset::Unknown;
    ++i;
    skip([](char c) { return c == ' ' || c == '\t' || c == '"' || c == '\''; });
    const qsizetype begin = i;
    skip([](char c) { return std::isalnum(uchar(c)) || c == '-' || c == '_'; });
    const QByteArray name = text.sliced(begin, i - begin).toByteArray().toLower();
    if (name == "utf-8" || name == "utf8")
        return Charset::Utf8;
    if (name == "gbk" || name == "gb2312" || name == "gb18030" || name == "cp936")
        return Charset::Gbk;
    return Charset::Unknown;
}

Charset declaredCharset(const QByteArray& bytes, const QByteArray& contentType)
{
    if (const Charset header = charsetAfter(contentType.toLower()); header != Charset::Unknown)
        return header;
    const QByteArray head = bytes.first(qMin<qsizetype>(bytes.size(), 1024)).toLower();
    for (qsizetype meta = head.indexOf("<meta"); meta >= 0; meta = head.indexOf("<meta", meta + 5)) {
        const qsizetype end = head.indexOf('>', meta);
        const Charset named = charsetAfter(QByteArrayView(head).sliced(meta, (end < 0 ? head.size() : end) - meta));
        if (named != Charset::Unknown)
            return named;
    }
    return Charset::Unknown;
}

} // namespace

QString decodeBody(const QByteArray& bytes, const QByteArray& contentType)
{
    const Charset declared = declaredCharset(bytes, contentType);
    if (declared == Charset::Gbk || (declared == Charset::Unknown && !isUtf8(bytes)))
        return fromGbk(bytes);
    return decodeUtf8(bytes);
}

bool isUtf8(const QByteArray& bytes)
{
    if (bytes.size() < 3)
        return false;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return true;
    const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; });
    return !ascii && isStrictUtf8(bytes);
}

} // namespace korvesta
