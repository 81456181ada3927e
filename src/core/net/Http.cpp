#include "net/Http.h"

#include "app/Gbk.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QSemaphore>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QUrl>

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
            state->failure = u"no complete answer within %1 ms"_s.arg(limitMs);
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
                        state->failure = u"redirect to another host refused: the request carries a cookie"_s;
                        reply->abort();
                    }
                });
        }
        QObject::connect(reply, &QIODevice::readyRead, reply, [reply, state, maxBytes] {
            if (!state->failure.isEmpty())
                return;
            state->body += reply->readAll();
            if (state->body.size() > maxBytes) {
                state->failure = u"the body is larger than %1 bytes"_s.arg(maxBytes);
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
            if (state->failure.isEmpty()) {
                state->body += reply->readAll();
                if (state->body.size() > maxBytes)
                    state->failure = u"the body is larger than %1 bytes"_s.arg(maxBytes);
            }
            if (!state->failure.isEmpty()) {
                result.error = state->failure;
            } else if (reply->error() == QNetworkReply::NoError ||
                       (status.isValid() && isStatusError(reply->error()))) {
                result.ok = true;
                result.body = std::move(state->body);
            } else {
                result.error = reply->errorString();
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
        return failed(u"not an http or https address: %1"_s.arg(address));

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
            return failed(u"cancelled"_s);
    }
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return failed(u"the network stopped before the answer came"_s);
    }
}

QString httpGet(const QString& address, int limitMs, qint64 maxBytes)
{
    return httpGet(address, HttpHeaders{}, limitMs, maxBytes);
}

QString httpGet(const QString& address, const HttpHeaders& headers, int limitMs, qint64 maxBytes,
                const std::atomic<bool>* cancel)
{
    const HttpResult result = httpFetch(address, headers, limitMs, maxBytes, cancel);
    return result.ok ? decodeBody(result.body) : QString();
}

QString decodeBody(const QByteArray& bytes)
{
    if (!isUtf8(bytes))
        return fromGbk(bytes);
    // The decoder drops a leading byte-order mark.
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

bool isUtf8(const QByteArray& bytes)
{
    const qsizetype n = bytes.size();
    if (n < 3)
        return false;
    const auto at = [&bytes](qsizetype i) { return uchar(bytes[i]); };
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
        return true;
    const auto follows = [&](qsizetype i) { return (at(i) & 0xC0) == 0x80; };
    qsizetype ascii = 0;
    for (qsizetype i = 0; i < n;) {
        const uchar lead = at(i);
        if (lead < 0x80) {
            ++ascii;
            i += 1;
        } else if (i + 1 < n && (lead & 0xE0) == 0xC0 && follows(i + 1)) {
            i += 2;
        } else if (i + 2 >= n) {
            return false;
        } else if ((lead & 0xF0) == 0xE0 && follows(i + 1) && follows(i + 2)) {
            i += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4 && i + 3 < n && follows(i + 1) && follows(i + 2) &&
                   follows(i + 3)) {
            i += 4;
        } else {
            return false;
        }
    }
    return ascii != n;
}

} // namespace korvesta
