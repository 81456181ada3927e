#include "HttpTestServer.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>

using namespace Qt::StringLiterals;

namespace korvesta::test {

namespace {

struct Route
{
    enum Kind { Page, Redirect, Silent, Trickle, Stream, Truncated, Joint, Raw } kind = Page;
    QByteArray body;
    int status = 200;
    QByteArray contentType;
    QByteArray location;
    qint64 size = 0;
};

QByteArray head(int status, const QByteArray& headers)
{
    static const QHash<int, QByteArray> reasons = {{200, "OK"},        {301, "Moved Permanently"},
                                                   {302, "Found"},     {400, "Bad Request"},
                                                   {404, "Not Found"}, {500, "Internal Server Error"}};
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasons.value(status, "Status") + "\r\n" +
           headers + "Connection: close\r\n\r\n";
}

QByteArray whole(int status, const QByteArray& contentType, const QByteArray& body)
{
    return head(status, "Content-Type: " + contentType +
                            "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n") +
           body;
}

} // namespace

class HttpTestServer::Worker : public QObject
{
public:
    quint16 listen()
    {
        m_server = new QTcpServer(this);
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        return m_server->listen(QHostAddress::LocalHost, 0) ? m_server->serverPort() : 0;
    }

    void add(const QString& path, const Route& route)
    {
        QMutexLocker lock(&m_mutex);
        m_routes.insert(path.toUtf8(), route);
    }

    void addHook(const QString& path, std::function<void()> hook)
    {
        QMutexLocker lock(&m_mutex);
        m_hooks.insert(path.toUtf8(), std::move(hook));
    }

    std::atomic<int> m_connections{0};
    mutable QMutex m_mutex;
    QStringList m_targets;
    QList<QByteArray> m_heads;

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            ++m_connections;
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        }
    }

    void read(QTcpSocket* socket)
    {
        // One request per connection; the head is all we look at.
        QByteArray head = socket->property("head").toByteArray() + socket->readAll();
        if (socket->property("answered").toBool())
            return;
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0) {
            socket->setProperty("head", head);
            return;
        }
        socket->setProperty("answered", true);
        const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
        const QByteArray target = words.value(1);
        Route route;
        bool found = false;
        std::function<void()> hook;
        {
            QMutexLocker lock(&m_mutex);
            m_targets.append(QString::fromUtf8(target));
            m_heads.append(head.left(end + 2));
            found = m_routes.contains(target);
            route = m_routes.value(target);
            hook = m_hooks.value(target);
        }
        if (hook)
            hook();
        if (!found)
            route = Route{Route::Page, "no route", 404, "text/plain", {}, 0};
        answer(socket, route);
    }

    void answer(QTcpSocket* socket, const Route& route)
    {
        switch (route.kind) {
        case Route::Page:
            socket->write(whole(route.status, route.contentType, route.body));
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
            auto* timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            timer->start(20);
            break;
        }
        case Route::Stream: {
            socket->write(head(200, "Content-Type: application/octet-stream\r\n"));
            auto left = std::make_shared<qint64>(route.size);
            auto more = [socket, left] {
                // Keep a little queued, so a client that stops reading stops the stream.
                while (*left > 0 && socket->bytesToWrite() < (qint64(1) << 20)) {
                    const qint64 n = std::min<qint64>(*left, qint64(64) << 10);
                    socket->write(QByteArray(n, 'z'));
                    *left -= n;
                }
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
            socket->write(head(200, "Content-Type: text/plain\r\nContent-Length: " +
                                        QByteArray::number(route.size) + "\r\n") +
                          route.body);
            socket->disconnectFromHost();
            break;
        case Route::Raw:
            socket->write(route.body);
            socket->disconnectFromHost();
            break;
        case Route::Joint:
            m_waiting.append({socket, route});
            if (m_waiting.size() >= route.size) {
                const auto waiting = std::exchange(m_waiting, {});
                for (const auto& [held, heldRoute] : waiting)
                    if (held)
                        answer(held, Route{Route::Page, heldRoute.body, 200, "text/plain", {}, 0});
            }
            break;
        }
    }

    QTcpServer* m_server = nullptr;
    QHash<QByteArray, Route> m_routes;
    QHash<QByteArray, std::function<void()>> m_hooks; // run before the answer
    QList<std::pair<QPointer<QTcpSocket>, Route>> m_waiting;
};

HttpTestServer::HttpTestServer() : m_worker(new Worker)
{
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_worker, [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
}

HttpTestServer::~HttpTestServer()
{
    m_thread.quit();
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
    m_worker->addHook(path, std::move(onRequest));
    addPage(path, body, 200, "text/plain");
}

void HttpTestServer::addRedirect(const QString& path, const QString& location, int status)
{
    m_worker->add(path, Route{Route::Redirect, {}, status, {}, location.toUtf8(), 0});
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

QString HttpTestServer::url(const QString& path) const
{
    return u"http://127.0.0.1:%1%2"_s.arg(m_port).arg(path);
}

int HttpTestServer::connections() const
{
    return m_worker->m_connections;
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

} // namespace korvesta::test
