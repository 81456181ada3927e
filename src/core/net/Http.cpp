#include "net/Http.h"

#include "app/Gbk.h"
#include "app/SourceEncoding.h"
#include "net/HttpResponse.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QSemaphore>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <future>
#include <memory>
#include <optional>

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

using Promise = std::promise<HttpResult>;

// At most this many redirects are followed, as browsers do.
constexpr int kMaxRedirects = 20;

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int effectivePort(const QUrl& url)
{
    return url.port(url.scheme() == u"https"_s ? 443 : 80);
}

// A % that begins no escape stands for itself. Qt's tolerant parsing would instead escape every %
// of the address once it meets one such, turning the escapes already there into other text.
QString escapeStrayPercents(const QString& address)
{
    const auto isHex = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    QString out;
    out.reserve(address.size());
    for (qsizetype i = 0; i < address.size(); ++i) {
        out += address.at(i);
        if (address.at(i) == u'%' && !(i + 2 < address.size() && isHex(address.at(i + 1)) && isHex(address.at(i + 2))))
            out += u"25"_s;
    }
    return out;
}

// The request target: the path and query as sent, or the whole address for a proxy.
QByteArray requestTarget(const QUrl& url, bool toProxy)
{
    if (toProxy)
        return url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    return target;
}

QByteArray hostHeader(const QUrl& url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    return host;
}

bool hasHeader(const HttpHeaders& headers, QByteArrayView name)
{
    return std::any_of(headers.cbegin(), headers.cend(),
                       [&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// What went wrong on the connection, in the words of the task list where we know better than Qt.
QString socketErrorText(const QAbstractSocket& socket)
{
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return u"连接被拒绝"_s;
    case QAbstractSocket::HostNotFoundError:
        return u"找不到主机"_s;
    case QAbstractSocket::SslHandshakeFailedError:
        return u"加密连接失败："_s + socket.errorString();
    default:
        return socket.errorString();
    }
}

// One GET, with the redirects it meets, each over a connection of its own (HTTP/1.1, closed
// after the answer). It reads the answer's framing itself: Qt's client takes a chunk size that
// is no number for the last chunk, and a connection closed between chunks for the end.
class Transfer : public QObject
{
public:
    Transfer(QObject* parent, QNetworkProxyFactory& proxies, const QUrl& url, const HttpHeaders& headers,
             int limitMs, qint64 maxBytes, const std::shared_ptr<Promise>& promise)
        : QObject(parent), m_proxies(proxies), m_origin(url), m_headers(headers), m_limitMs(limitMs),
          m_maxBytes(maxBytes), m_promise(promise), m_reader(maxBytes)
    {
        m_deadline.setSingleShot(true);
        QObject::connect(&m_deadline, &QTimer::timeout, this,
                         [this] { failed(u"超时：%1 毫秒内没有完整的回答"_s.arg(m_limitMs)); });
        m_deadline.start(limitMs);
        request(url);
    }

private:
    void request(const QUrl& url)
    {
        m_url = url;
        m_reader = HttpResponseReader(m_maxBytes);
        m_headHandled = false;
        m_sent = false;
        const bool secure = url.scheme() == u"https"_s;
        QNetworkProxy proxy = m_proxies.queryProxy(QNetworkProxyQuery(url)).value(0);
        // A plain address goes to an HTTP proxy as a request for the whole address; an encrypted
        // one goes through it as a tunnel, which the socket asks for.
        const bool toProxy = !secure && (proxy.type() == QNetworkProxy::HttpProxy ||
                                         proxy.type() == QNetworkProxy::HttpCachingProxy);
        if (proxy.type() == QNetworkProxy::HttpCachingProxy)
            proxy.setType(QNetworkProxy::HttpProxy);
        const QNetworkProxy tunnel = toProxy || (proxy.type() != QNetworkProxy::HttpProxy &&
                                                 proxy.type() != QNetworkProxy::Socks5Proxy)
                                         ? QNetworkProxy(QNetworkProxy::NoProxy)
                                         : proxy;

        QByteArray head = "GET " + requestTarget(url, toProxy) + " HTTP/1.1\r\nHost: " + hostHeader(url) + "\r\n";
        // The rule's headers are for its own site: a redirect elsewhere goes without them.
        const HttpHeaders none;
        const HttpHeaders& headers = sameSiteForHeaders(m_origin, url) ? m_headers : none;
        if (!hasHeader(headers, "User-Agent"))
            head += "User-Agent: Mozilla/5.0\r\n";
        // A request that names no coding accepts any, and we read no compressed page.
        if (!hasHeader(headers, "Accept-Encoding"))
            head += "Accept-Encoding: identity\r\n";
        for (const auto& [name, value] : headers) {
            // the connection's own headers are ours: a kept-alive connection would never end a page
            if (name.compare("Host", Qt::CaseInsensitive) != 0 && name.compare("Connection", Qt::CaseInsensitive) != 0)
                head += name + ": " + value + "\r\n";
        }
        // An address that carries a user name and password (http://user:pw@host/) gives them to
        // its own host, as browsers do; a redirect elsewhere has only what its own address carries.
        if (!url.userName().isEmpty() && !hasHeader(headers, "Authorization"))
            head += "Authorization: Basic " + (url.userName() + u':' + url.password()).toUtf8().toBase64() + "\r\n";
        if (toProxy && !proxy.user().isEmpty())
            head += "Proxy-Authorization: Basic " + (proxy.user() + u':' + proxy.password()).toUtf8().toBase64() + "\r\n";
        head += "Connection: close\r\n\r\n";

        dropSocket();
        QAbstractSocket* socket = secure ? new QSslSocket(this) : new QTcpSocket(this);
        m_socket = socket;
        socket->setProxy(tunnel);
        const auto send = [this, socket, head] {
            m_sent = true;
            socket->write(head);
        };
        QObject::connect(socket, &QAbstractSocket::readyRead, this, [this] { read(); });
        QObject::connect(socket, &QAbstractSocket::disconnected, this, [this] { closed(); });
        QObject::connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // a close is told by disconnected, after the last bytes are read
            if (error != QAbstractSocket::RemoteHostClosedError)
                failed(socketErrorText(*m_socket));
        });
        const QString host = url.host(QUrl::FullyEncoded);
        const quint16 port = quint16(effectivePort(url));
        if (toProxy) {
            QObject::connect(socket, &QAbstractSocket::connected, this, send);
            socket->connectToHost(proxy.hostName(), proxy.port());
        } else if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
            // Whatever the process's default: a page comes only from the host its certificate
            // names, and the hello names that host (Qt's default) for servers of many sites.
            ssl->setPeerVerifyMode(QSslSocket::VerifyPeer);
            QObject::connect(ssl, &QSslSocket::encrypted, this, send);
            ssl->connectToHostEncrypted(host, port);
        } else {
            QObject::connect(socket, &QAbstractSocket::connected, this, send);
            socket->connectToHost(host, port);
        }
    }

    void read()
    {
        if (!m_socket)
            return;
        m_reader.feed(m_socket->readAll());
        advance();
    }

    void closed()
    {
        if (!m_socket)
            return;
        // A server that will not speak TLS with us often just hangs up: no page was cut then.
        if (!m_sent && qobject_cast<QSslSocket*>(m_socket)) {
            failed(u"加密连接失败：服务器在握手完成前断开了连接"_s);
            return;
        }
        m_reader.feed(m_socket->readAll());
        if (m_socket && !advance())
            return;
        if (m_socket) {
            m_reader.close();
            advance();
        }
    }

    // Acts on what the answer holds so far; false once the transfer has ended or moved on.
    bool advance()
    {
        if (m_reader.hasHead() && !m_headHandled) {
            m_headHandled = true;
            m_status = m_reader.status();
            m_contentType = m_reader.header("Content-Type");
            if (isRedirect(m_status) && !m_reader.header("Location").isEmpty())
                return redirect(QUrl(escapeStrayPercents(QString::fromUtf8(m_reader.header("Location")))));
            // an error page is no data, however much it looks like it
            if (m_status < 200 || m_status >= 300) {
                failed(u"服务器没有给出数据"_s);
                return false;
            }
        }
        if (m_reader.state() == HttpResponseReader::State::Failed) {
            failed(m_reader.error());
            return false;
        }
        if (m_reader.state() == HttpResponseReader::State::Done) {
            HttpResult result;
            result.ok = true;
            result.body = m_reader.takeBody();
            finish(std::move(result));
            return false;
        }
        return true;
    }

    bool redirect(const QUrl& location)
    {
        const QUrl target = m_url.resolved(location);
        const QString scheme = target.scheme().toLower();
        if (++m_redirects > kMaxRedirects) {
            failed(u"重定向次数过多（循环重定向？）"_s);
        } else if ((scheme != u"http"_s && scheme != u"https"_s) || target.host().isEmpty() ||
                   (m_url.scheme() == u"https"_s && scheme != u"https"_s)) {
            // never from an encrypted address to a plain one
            failed(u"重定向到不允许的地址（只接受 http 和 https）"_s);
        } else {
            request(target);
        }
        return false;
    }

public:
    // The caller stopped waiting: the connection goes now, not at the time limit.
    void abandon() { failed(u"已取消"_s); }

private:
    void failed(const QString& why)
    {
        HttpResult result;
        result.error = why;
        finish(std::move(result));
    }

    void finish(HttpResult result)
    {
        if (!m_promise)
            return;
        result.status = m_status;
        result.contentType = m_contentType;
        m_promise->set_value(std::move(result));
        m_promise.reset();
        m_deadline.stop();
        dropSocket();
        deleteLater();
    }

    void dropSocket()
    {
        if (!m_socket)
            return;
        QAbstractSocket* socket = std::exchange(m_socket, nullptr);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }

    QNetworkProxyFactory& m_proxies;
    const QUrl m_origin;
    const HttpHeaders m_headers;
    const int m_limitMs;
    const qint64 m_maxBytes;
    std::shared_ptr<Promise> m_promise;
    QTimer m_deadline;
    QUrl m_url;
    QAbstractSocket* m_socket = nullptr;
    HttpResponseReader m_reader;
    bool m_headHandled = false;
    bool m_sent = false; // the request went out: the connection, TLS included, was made
    int m_redirects = 0;
    int m_status = 0;
    QByteArray m_contentType;
};

// What a caller keeps of its request: the transfer, reached on the network thread alone.
struct Handle
{
    QPointer<Transfer> transfer;
};

// Lives on the network thread; every request it starts ends by fulfilling its promise. A
// request still open when the thread stops drops its promise, which the caller sees as broken.
class Fetcher : public QObject
{
public:
    void start(const QUrl& url, const HttpHeaders& headers, int limitMs, qint64 maxBytes,
               const std::shared_ptr<Promise>& promise, const std::shared_ptr<Handle>& handle)
    {
        handle->transfer = new Transfer(this, m_proxies, url, headers, limitMs, maxBytes, promise);
    }

private:
    ProxyFactory m_proxies;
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
    const QUrl url(escapeStrayPercents(address));
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || url.host().isEmpty())
        return failed(u"不是 http 或 https 地址"_s);

    auto promise = std::make_shared<Promise>();
    std::future<HttpResult> answer = promise->get_future();
    const auto handle = std::make_shared<Handle>();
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
            [fetcher, url, headers, limitMs, maxBytes, promise, handle] {
                fetcher->start(url, headers, limitMs, maxBytes, promise, handle);
            },
            Qt::QueuedConnection);
    }
    promise.reset(); // the network thread holds the only one now
    while (cancel && answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (!cancel->load())
            continue;
        // Queued after the start, so the transfer exists by then unless it has ended. A thread
        // already stopping takes its transfers with it.
        QMutexLocker lock(&g_mutex);
        if (g_thread) {
            QMetaObject::invokeMethod(
                g_thread->fetcher(), [handle] {
                    if (handle->transfer)
                        handle->transfer->abandon();
                },
                Qt::QueuedConnection);
        }
        return failed(u"已取消"_s);
    }
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return failed(u"the network stopped before the answer came"_s);
    }
}

bool sameSiteForHeaders(const QUrl& origin, const QUrl& target)
{
    if (origin.host().compare(target.host(), Qt::CaseInsensitive) != 0)
        return false;
    if (origin.scheme() == target.scheme())
        return effectivePort(origin) == effectivePort(target);
    // the site moving to https on the default ports, as sites do
    return origin.scheme() == u"http"_s && effectivePort(origin) == 80 && target.scheme() == u"https"_s &&
           effectivePort(target) == 443;
}

QString fetchFailureLine(const QString& address, const HttpResult& result)
{
    QString line = u"网页读取失败 "_s + address + u' ' + result.error;
    if (result.status > 0)
        line += u" HTTP "_s + QString::number(result.status);
    return line;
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

// The text of undeclared bytes that are UTF-8, from the one reading that found them so; none
// when they are not.
std::optional<QString> undeclaredUtf8(const QByteArray& bytes)
{
    if (bytes.size() < 3)
        return std::nullopt;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decodeUtf8(bytes);
    const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; });
    QString text;
    if (ascii || !isStrictUtf8(bytes, &text))
        return std::nullopt;
    return text;
}

} // namespace

QString decodeBody(const QByteArray& bytes, const QByteArray& contentType)
{
    const Charset declared = declaredCharset(bytes, contentType);
    if (declared == Charset::Utf8)
        return decodeUtf8(bytes);
    if (declared == Charset::Unknown) {
        if (std::optional<QString> text = undeclaredUtf8(bytes))
            return *std::move(text);
    }
    return fromGbk(bytes);
}

bool isUtf8(const QByteArray& bytes)
{
    return undeclaredUtf8(bytes).has_value();
}

} // namespace korvesta
