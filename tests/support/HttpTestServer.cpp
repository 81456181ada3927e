/*
 * Runs a small HTTP server on a thread of its own and answers each path in the way a test
 * registered for it, from a plain page to a stalled, cut or endless reply. The outer class is
 * called from the test's thread; it puts routes into the worker and reads back what was recorded.
 * The worker accepts connections, collects a request until its head is complete, logs it, runs the
 * path's hook and then answers. Lists and routes used by both threads are guarded by one mutex,
 * and the counters and the hang-up flag are atomic.
 */
#include "HttpTestServer.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <optional>

using namespace Qt::StringLiterals;

namespace korvesta::test {

namespace {

// One record serves every kind of answer, so some fields change their meaning with kind. Each add
// method of the server fills in what its kind reads.
struct Route
{
    enum Kind {
        Page, Redirect, Silent, Trickle, Stream, Truncated, Joint, Raw, RawCut, RawHeld, Flood, Tunnel
    } kind = Page;
    QByteArray body;
    int status = 200;
    QByteArray contentType;
    QByteArray location; // of a redirect; the filler of a flood
    qint64 size = 0;     // of a stream or a joint; the port of a tunnel
};

// Bytes kept for each connection in received(); what comes after them is still handled but not
// recorded.
constexpr qsizetype kReceivedKept = 16 * 1024;

// Takes connections over TLS when it has a configuration, each socket encrypting as it comes.
class Listener : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;
    std::optional<QSslConfiguration> tls;

protected:
    // The encrypted socket has to be made here, as the base class would make a plain one. The
    // handshake goes on in the background, and readyRead later delivers decrypted bytes.
    void incomingConnection(qintptr descriptor) override
    {
        if (!tls) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(*tls);
        socket->startServerEncryption();
        addPendingConnection(socket);
    }
};

// Each line in headers must bring its own CR LF; the blank line that ends the head is added here.
// A status missing from the table gets the reason "Status".
QByteArray head(int status, const QByteArray& headers)
{
    static const QHash<int, QByteArray> reasons = {{200, "OK"},        {301, "Moved Permanently"},
                                                   {302, "Found"},     {400, "Bad Request"},
                                                   {404, "Not Found"}, {500, "Internal Server Error"}};
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasons.value(status, "Status") + "\r\n" +
           headers + "Connection: close\r\n\r\n";
}

// The length is taken from the body itself: "no" with 404 gives Content-Length 2.
QByteArray whole(int status, const QByteArray& contentType, const QByteArray& body)
{
    return head(status, "Content-Type: " + contentType +
                            "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n") +
           body;
}

} // namespace

// Lives on the server's thread, where its sockets, m_server and m_waiting are used without a lock.
// What the test's thread also touches is either atomic or taken under m_mutex.
class HttpTestServer::Worker : public QObject
{
public:
    // Must run on the worker's thread, so that the listener and its sockets belong to it. Port 0
    // lets the system choose a free one; a result of 0 means that listening failed.
    quint16 listen(const QHostAddress& address, const std::optional<QSslConfiguration>& tls)
    {
        m_server = new Listener(this);
        m_server->tls = tls;
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        return m_server->listen(address, 0) ? m_server->serverPort() : 0;
    }

    // May be called while the server is answering. A second route for the same path replaces the
    // first.
    void add(const QString& path, const Route& route)
    {
        QMutexLocker lock(&m_mutex);
        m_routes.insert(path.toUtf8(), route);
    }

    // Hooks are kept apart from routes, so a path can have one with any kind of answer, and
    // replacing the route leaves the hook in place.
    void addHook(const QString& path, std::function<void()> hook)
    {
        QMutexLocker lock(&m_mutex);
        m_hooks.insert(path.toUtf8(), std::move(hook));
    }

    // Counts every connection accepted so far, while m_open goes down again as they end.
    std::atomic<int> m_connections{0};
    std::atomic<int> m_open{0};
    std::atomic<bool> m_hangUp{false};
    mutable QMutex m_mutex;
    QStringList m_targets;
    QList<QByteArray> m_heads;
    QList<QByteArray> m_received;

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            ++m_connections;
            ++m_open;
            {
                QMutexLocker lock(&m_mutex);
                // Ties the socket to its entry in m_received. Entries are only appended, so the
                // index stays right after other connections have gone.
                socket->setProperty("index", m_received.size());
                m_received.append(QByteArray());
            }
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                --m_open;
                // The socket is still sending this signal, so it cannot be deleted on the spot.
                socket->deleteLater();
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        }
    }

    // Called for each piece that arrives. The head may come in several, so they are gathered in a
    // property of the socket until the blank line is there.
    void read(QTcpSocket* socket)
    {
        // One request per connection; the head is all we look at.
        const QByteArray bytes = socket->readAll();
        {
            QMutexLocker lock(&m_mutex);
            QByteArray& kept = m_received[socket->property("index").toInt()];
            // Takes only what still fits: with 16000 bytes kept and 1000 new ones, 384 are added,
            // and from then on none.
            kept += bytes.first(std::min(bytes.size(), kReceivedKept - kept.size()));
        }
        // Checked after the bytes are recorded, so received() shows them even for a connection
        // that is dropped here.
        if (m_hangUp) {
            socket->disconnectFromHost();
            return;
        }
        QByteArray head = socket->property("head").toByteArray() + bytes;
        if (socket->property("answered").toBool())
            return;
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0) {
            socket->setProperty("head", head);
            return;
        }
        // Set before the answer, so that bytes still to come, such as a request body, do not bring
        // a second one.
        socket->setProperty("answered", true);
        const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
        // The second word of the request line: "GET /day HTTP/1.1" gives "/day". A line without
        // one gives an empty target, which normally ends as the 404 below.
        const QByteArray target = words.value(1);
        Route route;
        bool found = false;
        std::function<void()> hook;
        {
            QMutexLocker lock(&m_mutex);
            // Logged before the hook and the answer, so a client that has its reply can already
            // find the request in targets().
            m_targets.append(QString::fromUtf8(target));
            // Keeps the line end of the last header but not the blank line after it.
            m_heads.append(head.left(end + 2));
            found = m_routes.contains(target);
            route = m_routes.value(target);
            hook = m_hooks.value(target);
        }
        // Run outside the lock, since a hook may call the server's own methods, which take the
        // same mutex.
        if (hook)
            hook();
        if (!found)
            route = Route{Route::Page, "no route", 404, "text/plain", {}, 0};
        answer(socket, route);
    }

    // Sends what the route asks for. Kinds that do not disconnect leave the connection open until
    // the client or the server's end closes it.
    void answer(QTcpSocket* socket, const Route& route)
    {
        switch (route.kind) {
        case Route::Page:
            socket->write(whole(route.status, route.contentType, route.body));
            // The disconnect waits until the queued bytes are written, so the page is not cut off.
            socket->disconnectFromHost();
            break;
        case Route::Redirect:
            socket->write(head(route.status, "Location: " + route.location + "\r\nContent-Length: 0\r\n"));
            socket->disconnectFromHost();
            break;
        case Route::Silent:
            break;
        case Route::Trickle: {
            socket->write(head(200, "Content-Type: text/plain\r\n"));
            // The timer belongs to the socket and ends with it. One byte every 20 ms, with no
            // length declared, keeps the reply moving without an end.
            auto* timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            timer->start(20);
            break;
        }
        case Route::Stream: {
            socket->write(head(200, "Content-Type: application/octet-stream\r\n"));
            // Shared because the lambda is copied into the connection below, and both copies must
            // count down the same number.
            auto left = std::make_shared<qint64>(route.size);
            auto more = [socket, left] {
                // Keep a little queued, so a client that stops reading stops the stream.
                while (*left > 0 && socket->bytesToWrite() < (qint64(1) << 20)) {
                    const qint64 n = std::min<qint64>(*left, qint64(64) << 10);
                    socket->write(QByteArray(n, 'z'));
                    *left -= n;
                }
                // The value then becomes -1, so that later bytesWritten signals do not disconnect
                // again. A size of 0 closes at once with an empty body.
                if (*left == 0) {
                    *left = -1;
                    socket->disconnectFromHost();
                }
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
            break;
        }
        case Route::Truncated:
            // The declared length comes from the route, not from the body, and the connection
            // closes after the body.
            socket->write(head(200, "Content-Type: text/plain\r\nContent-Length: " +
                                        QByteArray::number(route.size) + "\r\n") +
                          route.body);
            socket->disconnectFromHost();
            break;
        case Route::Raw:
            socket->write(route.body);
            socket->disconnectFromHost();
            break;
        case Route::RawCut:
            socket->write(route.body);
            // An orderly disconnect would send the TLS closing message; abort does not, so the
            // client sees the connection end without one.
            socket->flush();
            // once the bytes are on their way, close the connection under TLS
            QTimer::singleShot(50, socket, [socket] { socket->abort(); });
            break;
        case Route::RawHeld:
            socket->write(route.body);
            break;
        case Route::Flood: {
            socket->write(route.body);
            auto more = [socket, filler = route.location] {
                // The queue is refilled for as long as the client reads. The filler must hold at
                // least one byte, or this loop would not end.
                while (socket->bytesToWrite() < (qint64(1) << 20))
                    socket->write(filler);
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
            break;
        }
        case Route::Tunnel:
            tunnel(socket, quint16(route.size));
            break;
        case Route::Joint:
            // Held until enough requests have come: with 3 together, the first two wait and the
            // third releases all three. The list is shared by all joint paths, and the count is
            // that of the latest request's route.
            m_waiting.append({socket, route});
            if (m_waiting.size() >= route.size) {
                // Taken out first, so the list is empty for the next round before any answer is
                // written. A client that left meanwhile has a null pointer and is skipped, though
                // it did count.
                const auto waiting = std::exchange(m_waiting, {});
                for (const auto& [held, heldRoute] : waiting)
                    if (held)
                        answer(held, Route{Route::Page, heldRoute.body, 200, "text/plain", {}, 0});
            }
            break;
        }
    }

    // Pipes the client's bytes to the port and back, once it is reached: a CONNECT proxy.
    void tunnel(QTcpSocket* client, quint16 port)
    {
        // From here on the client's bytes belong to the far side, so read() must not take them;
        // they do not appear in received() either.
        QObject::disconnect(client, &QTcpSocket::readyRead, nullptr, nullptr);
        auto* far = new QTcpSocket(client);
        QObject::connect(far, &QTcpSocket::connected, client, [client] {
            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        });
        QObject::connect(far, &QTcpSocket::readyRead, client, [client, far] { client->write(far->readAll()); });
        QObject::connect(client, &QTcpSocket::readyRead, far, [client, far] { far->write(client->readAll()); });
        QObject::connect(far, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        QObject::connect(client, &QTcpSocket::disconnected, far, [far] { far->disconnectFromHost(); });
        // Connects to this machine whatever authority the client asked for, so a test can use any
        // host name.
        far->connectToHost(QHostAddress::LocalHost, port);
    }

    Listener* m_server = nullptr;
    QHash<QByteArray, Route> m_routes;
    QHash<QByteArray, std::function<void()>> m_hooks; // run before the answer
    // A guarded pointer, since a client may hang up while its request is held.
    QList<std::pair<QPointer<QTcpSocket>, Route>> m_waiting;
};

HttpTestServer::HttpTestServer() : m_worker(new Worker)
{
    start(QHostAddress::LocalHost, {}, {});
}

HttpTestServer::HttpTestServer(const QHostAddress& address) : m_worker(new Worker)
{
    start(address, {}, {});
}

HttpTestServer::HttpTestServer(const QList<QSslCertificate>& chain, const QSslKey& key) : m_worker(new Worker)
{
    start(QHostAddress::LocalHost, chain, key);
}

// Prepares everything before the thread runs, then has the worker listen on it. An empty chain
// means plain HTTP.
void HttpTestServer::start(const QHostAddress& address, const QList<QSslCertificate>& chain, const QSslKey& key)
{
    std::optional<QSslConfiguration> tls;
    if (!chain.isEmpty()) {
        tls = QSslConfiguration::defaultConfiguration();
        tls->setLocalCertificateChain(chain);
        tls->setPrivateKey(key);
        tls->setPeerVerifyMode(QSslSocket::VerifyNone); // clients bring no certificate
        m_scheme = u"https"_s;
    }
    // An IPv6 address needs brackets in a URL, or its colons would run into the port: ::1 becomes
    // [::1].
    m_host = address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + address.toString() + u']' : address.toString();
    m_worker->moveToThread(&m_thread);
    // Deletes the worker as its thread ends, and with it the listener and the sockets below it.
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    // Blocks until the worker has listened, so m_port is set when the constructor returns and
    // url() can be used at once.
    QMetaObject::invokeMethod(
        m_worker, [this, address, tls] { m_port = m_worker->listen(address, tls); }, Qt::BlockingQueuedConnection);
}

HttpTestServer::~HttpTestServer()
{
    m_thread.quit();
    // After this the worker is gone; a hook still running holds the wait up until it returns.
    m_thread.wait();
}

void HttpTestServer::addPage(const QString& path, const QByteArray& body, int status,
                             const QByteArray& contentType)
{
    m_worker->add(path, Route{Route::Page, body, status, contentType, {}, 0});
}

void HttpTestServer::addPageAfter(const QString& path, const QByteArray& body,
                                  std::function<void()> onRequest)
{
    // The hook goes in before the page, so no request can get the page without it. It runs on the
    // server's thread, not the caller's.
    m_worker->addHook(path, std::move(onRequest));
    addPage(path, body, 200, "text/plain");
}

void HttpTestServer::addRedirect(const QString& path, const QString& location, int status)
{
    m_worker->add(path, Route{Route::Redirect, {}, status, {}, location.toUtf8(), 0});
}

void HttpTestServer::delay(const QString& path, int ms)
{
    // Sleeps on the server's only thread, so other connections wait as well. It takes the place of
    // a hook set earlier for the path.
    m_worker->addHook(path, [ms] { QThread::msleep(ulong(ms)); });
}

void HttpTestServer::addSilent(const QString& path)
{
    m_worker->add(path, Route{Route::Silent, {}, 0, {}, {}, 0});
}

void HttpTestServer::addTrickle(const QString& path)
{
    m_worker->add(path, Route{Route::Trickle, {}, 200, {}, {}, 0});
}

void HttpTestServer::addStream(const QString& path, qint64 size)
{
    m_worker->add(path, Route{Route::Stream, {}, 200, {}, {}, size});
}

void HttpTestServer::addTruncated(const QString& path, const QByteArray& body, qint64 declaredSize)
{
    m_worker->add(path, Route{Route::Truncated, body, 200, {}, {}, declaredSize});
}

void HttpTestServer::addJoint(const QString& path, const QByteArray& body, int together)
{
    m_worker->add(path, Route{Route::Joint, body, 200, {}, {}, together});
}

void HttpTestServer::addRaw(const QString& path, const QByteArray& answer)
{
    m_worker->add(path, Route{Route::Raw, answer, 0, {}, {}, 0});
}

void HttpTestServer::addRawCut(const QString& path, const QByteArray& answer)
{
    m_worker->add(path, Route{Route::RawCut, answer, 0, {}, {}, 0});
}

void HttpTestServer::addRawHeld(const QString& path, const QByteArray& answer)
{
    m_worker->add(path, Route{Route::RawHeld, answer, 0, {}, {}, 0});
}

void HttpTestServer::addFlood(const QString& path, const QByteArray& prefix, const QByteArray& filler)
{
    m_worker->add(path, Route{Route::Flood, prefix, 0, {}, filler, 0});
}

void HttpTestServer::addTunnel(const QString& authority, quint16 port)
{
    // A CONNECT request names host and port where others have a path, so the route is stored under
    // that text.
    m_worker->add(authority, Route{Route::Tunnel, {}, 0, {}, {}, port});
}

void HttpTestServer::hangUp()
{
    // Stays set. A connection is dropped when its next bytes arrive; one that sends nothing is
    // left alone.
    m_worker->m_hangUp = true;
}

QString HttpTestServer::url(const QString& path) const
{
    // The path is put in last, so a percent escape in it is not taken for a place marker.
    return u"%1://%2:%3%4"_s.arg(m_scheme, m_host).arg(m_port).arg(path);
}

int HttpTestServer::connections() const
{
    return m_worker->m_connections;
}

int HttpTestServer::open() const
{
    return m_worker->m_open;
}

// Copies, not shares: the server appends to its lists while the caller lets go of its copy, and
// the shared array's count would be the only thing between them.
QStringList HttpTestServer::targets() const
{
    QMutexLocker lock(&m_worker->m_mutex);
    return QStringList(m_worker->m_targets.cbegin(), m_worker->m_targets.cend());
}

QList<QByteArray> HttpTestServer::heads() const
{
    QMutexLocker lock(&m_worker->m_mutex);
    return QList<QByteArray>(m_worker->m_heads.cbegin(), m_worker->m_heads.cend());
}

QList<QByteArray> HttpTestServer::received() const
{
    QMutexLocker lock(&m_worker->m_mutex);
    return QList<QByteArray>(m_worker->m_received.cbegin(), m_worker->m_received.cend());
}

} // namespace korvesta::test
