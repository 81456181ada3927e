#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

namespace korvesta::test {

// An HTTP/1.1 server on 127.0.0.1 with a port chosen by the system. It answers on a thread of
// its own, since a fetch blocks the thread that asks. Every answer closes its connection;
// a path with no route gets a 404.
class HttpTestServer
{
public:
    HttpTestServer();
    // Listening on another address of this machine (::1); port() is 0 when it cannot.
    explicit HttpTestServer(const QHostAddress& address);
    // The same over TLS with this certificate (and the chain above it) and key: url() is https.
    HttpTestServer(const QList<QSslCertificate>& chain, const QSslKey& key);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // Paths are request targets as the client sends them ("/a?b=1", or a whole address
    // when the server is asked as a proxy).
    void addPage(const QString& path, const QByteArray& body, int status = 200,
                 const QByteArray& contentType = "text/html");
    // A page whose request first runs `onRequest` on the server's thread, while the client waits:
    // what another process might do meanwhile.
    void addPageAfter(const QString& path, const QByteArray& body, std::function<void()> onRequest);
    void addRedirect(const QString& path, const QString& location, int status = 302);
    // Answers this path (any route) only after ms milliseconds, holding the server meanwhile.
    void delay(const QString& path, int ms);
    // Reads the request and never answers, holding the connection open.
    void addSilent(const QString& path);
    // Headers, then one byte every few milliseconds for ever.
    void addTrickle(const QString& path);
    // Streams size bytes with no declared length, ended by closing the connection.
    void addStream(const QString& path, qint64 size);
    // Declares a longer body than it sends, then closes the connection.
    void addTruncated(const QString& path, const QByteArray& body, qint64 declaredSize);
    // Sends these bytes as the whole answer, status line and headers included, then closes the
    // connection: for answers no proper server gives.
    void addRaw(const QString& path, const QByteArray& answer);
    // The same, but the connection is dropped without TLS's closing message, as an attacker who
    // cuts it would; over plain TCP that is an ordinary close.
    void addRawCut(const QString& path, const QByteArray& answer);
    // The same, but the connection stays open, as a server that keeps connections alive would.
    void addRawHeld(const QString& path, const QByteArray& answer);
    // Sends prefix, then filler again and again for ever: an answer that never ends where its
    // framing should.
    void addFlood(const QString& path, const QByteArray& prefix, const QByteArray& filler);
    // As a proxy: a CONNECT to authority ("host:443") is tunnelled to this port of 127.0.0.1.
    void addTunnel(const QString& authority, quint16 port);
    // Holds each request to these pages until `together` of them are waiting, then answers all.
    void addJoint(const QString& path, const QByteArray& body, int together);

    // From now on every connection is closed at its first bytes, whatever they are.
    void hangUp();

    quint16 port() const { return m_port; }
    QString url(const QString& path) const;
    int connections() const;     // accepted so far
    QStringList targets() const; // request targets received, in order
    QList<QByteArray> heads() const; // request lines and headers received, in order
    // The first bytes (up to 16 KiB) each connection sent, whatever they were, in order: a TLS
    // hello sent to a plain server shows here.
    QList<QByteArray> received() const;
    int open() const; // connections the client has not closed yet

private:
    class Worker;
    void start(const QHostAddress& address, const QList<QSslCertificate>& chain, const QSslKey& key);

    QThread m_thread;
    Worker* m_worker = nullptr;
    quint16 m_port = 0;
    QString m_scheme = QStringLiteral("http");
    QString m_host; // as an address names it
};

} // namespace korvesta::test
