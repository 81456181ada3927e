#include "net/Http.h"

#include "HttpTestServer.h"
#include "app/Gbk.h"
#include "net/PasswordMask.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>

#include <memory>
#include <thread>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

namespace {

const QString kGbkSentence = u"浦发银行今日收盘上涨，成交量放大。"_s;

// The decoded body of a 2xx answer, or empty text on any failure.
QString bodyOf(const HttpResult& result)
{
    return result.ok ? decodeBody(result.body, result.contentType) : QString();
}

template <typename... Args>
QString fetchText(const QString& address, Args&&... args)
{
    return bodyOf(httpFetch(address, std::forward<Args>(args)...));
}

// A certificate and key the run's openssl made (see make_test_certificates.cmake).
struct Identity
{
    QList<QSslCertificate> chain;
    QSslKey key;
};

Identity testIdentity(const QString& name)
{
    QFile key(QStringLiteral(KORVESTA_TLS "/") + name + u".key"_s);
    if (!key.open(QIODevice::ReadOnly))
        return {};
    return {QSslCertificate::fromPath(QStringLiteral(KORVESTA_TLS "/") + name + u".pem"_s), QSslKey(&key, QSsl::Rsa)};
}

} // namespace

class TestHttp : public QObject
{
    Q_OBJECT

    HttpTestServer m_server;
    QString m_noTls; // why the https tests cannot run here, if they cannot

    std::unique_ptr<HttpTestServer> tlsServer(const QString& name)
    {
        const Identity identity = testIdentity(name);
        return std::make_unique<HttpTestServer>(identity.chain, identity.key);
    }

    // Whether this system's TLS can serve the test certificate and trust the test CA at all,
    // asked of Qt alone, so a fault of the fetch fails its tests instead of skipping them.
    QString tlsUnavailable()
    {
        if (!QSslSocket::supportsSsl())
            return u"no TLS here"_s;
        const Identity identity = testIdentity(u"server"_s);
        if (identity.chain.isEmpty() || identity.key.isNull())
            return u"no test certificates: ctest makes them with openssl"_s;
        HttpTestServer server(identity.chain, identity.key);
        QSslSocket probe;
        probe.connectToHostEncrypted(u"127.0.0.1"_s, server.port());
        if (probe.waitForEncrypted(10000))
            return {};
        // Schannel under Wine serves no certificate with its key and takes no CA from Qt.
        return u"this system's TLS cannot serve the test certificate or trust the test CA: "_s + probe.errorString();
    }

private slots:
    void initTestCase()
    {
        // The test CA is the only one this process trusts: a seam of the test alone, through Qt's
        // default configuration, so the code under test verifies peers exactly as shipped.
        if (QSslSocket::supportsSsl()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setCaCertificates(QSslCertificate::fromPath(QStringLiteral(KORVESTA_TLS "/test-ca.pem")));
            QSslConfiguration::setDefaultConfiguration(tls);
        }
        m_noTls = tlsUnavailable();
        m_server.addPage(u"/gbk"_s, toGbk(kGbkSentence));
        m_server.addPage(u"/utf8"_s, u"<p>价格 12.5</p>"_s.toUtf8(), 200, "text/html; charset=utf-8");
        m_server.addPage(u"/missing"_s, u"<h1>页面不存在</h1>"_s.toUtf8(), 404);
        m_server.addPage(u"/broken"_s, "server trouble", 500);
        m_server.addPage(u"/bad"_s, "bad request", 400);
        m_server.addPage(u"/page?day=20240102&x=1"_s, "with query");
        m_server.addRedirect(u"/old"_s, m_server.url(u"/utf8"_s));
        m_server.addRedirect(u"/to-file"_s, u"file:///etc/passwd"_s);
        m_server.addRedirect(u"/loop"_s, m_server.url(u"/loop"_s));
        m_server.addSilent(u"/silent"_s);
        for (int hop = 1; hop <= 4; ++hop) {
            m_server.addRedirect(u"/slow/%1"_s.arg(hop), u"/slow/%1"_s.arg(hop + 1));
            m_server.delay(u"/slow/%1"_s.arg(hop), 150);
        }
        m_server.addPage(u"/slow/5"_s, "late");
        m_server.addTrickle(u"/trickle"_s);
        m_server.addTruncated(u"/truncated"_s, "only part", 1000);
        m_server.addStream(u"/cap"_s, 64 << 10);
        m_server.addStream(u"/cap+1"_s, (64 << 10) + 1);
        m_server.addStream(u"/endless"_s, qint64(4) << 30);
        m_server.addJoint(u"/joint/a"_s, "a", 2);
        m_server.addJoint(u"/joint/b"_s, "b", 2);
    }

    void fetchesPages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("gbk page") << u"/gbk"_s << 200 << kGbkSentence;
        QTest::newRow("utf-8 page") << u"/utf8"_s << 200 << u"<p>价格 12.5</p>"_s;
        QTest::newRow("query kept") << u"/page?day=20240102&x=1"_s << 200 << u"with query"_s;
        QTest::newRow("redirect followed") << u"/old"_s << 200 << u"<p>价格 12.5</p>"_s;
    }
    void fetchesPages()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, text);
        const HttpResult result = httpFetch(m_server.url(path));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.status, status);
        QCOMPARE(fetchText(m_server.url(path)), text);
    }

    // What the server is asked for: the address's path and query, non-ASCII as UTF-8 escapes,
    // escapes it already holds as they are; a redirect's Location the same way.
    void requestTargets_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("viaRedirect");
        QTest::addColumn<QString>("target");
        QTest::newRow("chinese path and query") << u"/数据/页?名=值"_s << false
                                                << u"/%E6%95%B0%E6%8D%AE/%E9%A1%B5?%E5%90%8D=%E5%80%BC"_s;
        QTest::newRow("spaces") << u"/a b?q=x y"_s << false << u"/a%20b?q=x%20y"_s;
        QTest::newRow("fragment") << u"/p?x=1#top"_s << false << u"/p?x=1"_s;
        QTest::newRow("escapes kept") << u"/p?name=%E4%B8%AD&x=%2F%26"_s << false << u"/p?name=%E4%B8%AD&x=%2F%26"_s;
        // a stray % is escaped alone; the other escapes keep their meaning
        QTest::newRow("stray percent") << u"/p?rate=5%&name=%E4%B8%AD"_s << false << u"/p?rate=5%25&name=%E4%B8%AD"_s;
        QTest::newRow("no path") << u"?x=1"_s << false << u"/?x=1"_s;
        QTest::newRow("redirect, relative with space and fragment") << u"/移动 后#f"_s << true
                                                                    << u"/%E7%A7%BB%E5%8A%A8%20%E5%90%8E"_s;
        QTest::newRow("redirect, stray percent") << u"/p?rate=5%&name=%E4%B8%AD"_s << true
                                                 << u"/p?rate=5%25&name=%E4%B8%AD"_s;
        QTest::newRow("redirect, relative to the folder") << u"next?x=1"_s << true << u"/dir/next?x=1"_s;
    }
    void requestTargets()
    {
        QFETCH(QString, path);
        QFETCH(bool, viaRedirect);
        QFETCH(QString, target);
        HttpTestServer server;
        server.addPage(target, "ok");
        server.addRedirect(u"/dir/start"_s, path);
        QCOMPARE(fetchText(server.url(viaRedirect ? u"/dir/start"_s : path)), u"ok"_s);
        QCOMPARE(server.targets().last(), target);
    }

    void ipv6Address()
    {
        HttpTestServer server(QHostAddress::LocalHostIPv6);
        if (server.port() == 0)
            QSKIP("no IPv6 loopback here");
        server.addPage(u"/p"_s, "over IPv6");
        const QString address = u"http://[::1]:%1/p"_s.arg(server.port());
        QCOMPARE(fetchText(address), u"over IPv6"_s);
        QVERIFY(server.heads().value(0).contains("\r\nHost: [::1]:" + QByteArray::number(server.port()) + "\r\n"));
    }

    void schemeLetterCaseDoesNotMatter()
    {
        QCOMPARE(fetchText(m_server.url(u"/utf8"_s).replace(u"http:"_s, u"HTTP:"_s)), u"<p>价格 12.5</p>"_s);
    }

    // Each failure gives empty text and one line that says what happened.
    void failuresGiveEmptyText_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<QString>("what");
        // an error page is no data, however much it looks like it
        QTest::newRow("404 body") << u"/missing"_s << kHttpLimitMs << kHttpMaxBody << u"服务器没有给出数据 HTTP 404"_s;
        QTest::newRow("500 body") << u"/broken"_s << kHttpLimitMs << kHttpMaxBody << u"服务器没有给出数据 HTTP 500"_s;
        QTest::newRow("400 body") << u"/bad"_s << kHttpLimitMs << kHttpMaxBody << u"服务器没有给出数据 HTTP 400"_s;
        QTest::newRow("no route") << u"/nothing-here"_s << kHttpLimitMs << kHttpMaxBody << u"服务器没有给出数据 HTTP 404"_s;
        QTest::newRow("never answers") << u"/silent"_s << 300 << kHttpMaxBody << u"超时：300 毫秒内没有完整的回答"_s;
        // Bytes keep coming, but the limit is for the whole request.
        QTest::newRow("never finishes") << u"/trickle"_s << 300 << kHttpMaxBody
                                        << u"超时：300 毫秒内没有完整的回答 HTTP 200"_s;
        // each hop well within the limit, all of them not
        QTest::newRow("redirects slow together") << u"/slow/1"_s << 400 << kHttpMaxBody
                                                 << u"超时：400 毫秒内没有完整的回答 HTTP 302"_s;
        QTest::newRow("cut short") << u"/truncated"_s << kHttpLimitMs << kHttpMaxBody
                                   << u"内容不完整：服务器在回答结束前断开了连接 HTTP 200"_s;
        QTest::newRow("over the cap") << u"/cap+1"_s << kHttpLimitMs << qint64(64 << 10)
                                      << u"内容超过 65536 字节的上限 HTTP 200"_s;
        QTest::newRow("far over the cap") << u"/endless"_s << 60000 << qint64(64 << 10)
                                          << u"内容超过 65536 字节的上限 HTTP 200"_s;
        QTest::newRow("redirect to a file") << u"/to-file"_s << kHttpLimitMs << kHttpMaxBody
                                            << u"重定向到不允许的地址（只接受 http 和 https） HTTP 302"_s;
        QTest::newRow("redirect loop") << u"/loop"_s << kHttpLimitMs << kHttpMaxBody
                                       << u"重定向次数过多（循环重定向？） HTTP 302"_s;
    }
    void failuresGiveEmptyText()
    {
        QFETCH(QString, path);
        QFETCH(int, limitMs);
        QFETCH(qint64, maxBytes);
        QFETCH(QString, what);
        const HttpResult result = httpFetch(m_server.url(path), limitMs, maxBytes);
        QVERIFY(!result.ok);
        QVERIFY(result.body.isEmpty());
        QCOMPARE(fetchFailureLine(m_server.url(path), result), u"网页读取失败 "_s + m_server.url(path) + u' ' + what);
        QCOMPARE(fetchText(m_server.url(path), limitMs, maxBytes), QString());
    }

    // A page is whole only when its framing says so: a cut or garbled one fails and gives nothing.
    void answersAreReadByTheirFraming_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("body"); // of a good answer
        QTest::addColumn<QString>("error");   // of a failed one
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
        const QByteArray chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
        const QString cut = u"内容不完整：服务器在回答结束前断开了连接"_s;
        QTest::newRow("chunks") << chunked + "5;x=1\r\nhello\r\n6\r\n world\r\n0\r\nTrailer: t\r\n\r\n"
                                << QByteArray("hello world") << QString();
        QTest::newRow("chunks with LF line ends") << head + "Transfer-Encoding: chunked\n\n5\nhello\n0\n\n"
                                                  << QByteArray("hello") << QString();
        QTest::newRow("closed before the trailer") << chunked + "5\r\nhello\r\n0\r\n" << QByteArray("hello") << QString();
        QTest::newRow("chunk size no number") << chunked + "5\r\nhello\r\nzz\r\nworld\r\n0\r\n\r\n"
                                              << QByteArray() << u"分块长度无效：“zz”"_s;
        QTest::newRow("chunk size with junk") << chunked + "5\r\nhello\r\n5x\r\nworld\r\n0\r\n\r\n"
                                              << QByteArray() << u"分块长度无效：“5x”"_s;
        QTest::newRow("chunk size past any body") << chunked + "fffffffffffffffffffff\r\nhello\r\n0\r\n\r\n"
                                                  << QByteArray() << u"分块长度无效：“fffffffffffffffffffff”"_s;
        QTest::newRow("chunk without its line break") << chunked + "5\r\nhelloXX3\r\nabc\r\n0\r\n\r\n"
                                                      << QByteArray() << u"分块格式错误：分块之后不是换行"_s;
        QTest::newRow("closed between chunks") << chunked + "5\r\nhello\r\n" << QByteArray() << cut;
        QTest::newRow("closed inside a chunk") << chunked + "10\r\nhello" << QByteArray() << cut;
        QTest::newRow("shorter than its length") << head + "Content-Length: 20\r\n\r\nhello" << QByteArray() << cut;
        QTest::newRow("closed in the head") << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << QByteArray() << cut;
        QTest::newRow("length no number") << head + "Content-Length: abc\r\n\r\nhello" << QByteArray()
                                          << u"服务器给出的 Content-Length 无效：abc"_s;
        QTest::newRow("two lengths") << head + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!" << QByteArray()
                                     << u"服务器给出的 Content-Length 无效：6"_s;
        QTest::newRow("more than its length") << head + "Content-Length: 3\r\n\r\nhello" << QByteArray("hel") << QString();
        QTest::newRow("ended by the close") << head + "\r\nhello" << QByteArray("hello") << QString();
        QTest::newRow("after 100 Continue") << "HTTP/1.1 100 Continue\r\n\r\n" + head + "Content-Length: 2\r\n\r\nok"
                                            << QByteArray("ok") << QString();
        QTest::newRow("compressed") << head + "Content-Encoding: gzip\r\nContent-Length: 3\r\n\r\n\x1f\x8b\x08"
                                    << QByteArray() << u"服务器发来压缩的内容（gzip），无法读取"_s;
        QTest::newRow("compressed, named on a second line")
            << head + "Content-Encoding: identity\r\nContent-Encoding: gzip\r\nContent-Length: 3\r\n\r\n\x1f\x8b\x08"
            << QByteArray() << u"服务器发来压缩的内容（gzip），无法读取"_s;
        QTest::newRow("no HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << QByteArray()
                                 << u"服务器的回答不是 HTTP：“SSH-2.0-OpenSSH”"_s;
        QTest::newRow("status not three digits") << QByteArray("HTTP/1.1 +20 OK\r\nContent-Length: 2\r\n\r\nok")
                                                 << QByteArray() << u"服务器的回答不是 HTTP：“HTTP/1.1 +20 OK”"_s;
        // a header line that begins with a blank continues nothing here: its framing is unknown
        QTest::newRow("blank before the first header")
            << QByteArray("HTTP/1.1 200 OK\r\n Content-Length: 2\r\n\r\nhello") << QByteArray()
            << u"服务器的回答头格式错误：“ Content-Length: 2”"_s;
        QTest::newRow("after 103 Early Hints")
            << "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n" + head + "Content-Length: 2\r\n\r\nok"
            << QByteArray("ok") << QString();
        QTest::newRow("folded header") << head + "X-Note: a\r\n b\r\nContent-Length: 2\r\n\r\nok" << QByteArray("ok")
                                       << QString();
        // the codings of all Transfer-Encoding lines count, and only chunked alone is ours to read
        QTest::newRow("chunked, then another coding")
            << head + "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n5\r\nhello\r\n0\r\n\r\n" << QByteArray()
            << u"服务器用了不支持的传输编码 chunked, gzip"_s;
        QTest::newRow("chunked over a length")
            << head + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"
            << QByteArray("hello") << QString();
        QTest::newRow("chunked in HTTP/1.0")
            << QByteArray("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n") << QByteArray()
            << u"服务器用了不支持的传输编码 chunked"_s;
        // however the bytes happen to arrive
        QTest::newRow("head past its limit") << head + "X-Pad: " + QByteArray(70000, 'x') + "\r\nContent-Length: 2\r\n\r\nok"
                                             << QByteArray() << u"服务器的回答头超过 65536 字节"_s;
        QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n") << QByteArray()
                                    << QString();
    }
    void answersAreReadByTheirFraming()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        HttpTestServer server;
        server.addRaw(u"/page"_s, answer);
        const HttpResult result = httpFetch(server.url(u"/page"_s));
        QCOMPARE(result.error, error);
        QCOMPARE(result.ok, error.isEmpty());
        QCOMPARE(result.body, body);
    }

    // A server that keeps the connection open after the answer, whatever we asked: a framed page
    // is whole at its end, and one that only the close could end never is.
    void keptAliveAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("error");
        const QByteArray head = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n";
        QTest::newRow("length") << head + "Content-Length: 5\r\n\r\nhello" << QString();
        QTest::newRow("chunks") << head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n" << QString();
        QTest::newRow("no framing") << head + "\r\nhello" << u"超时：1000 毫秒内没有完整的回答"_s;
    }
    void keptAliveAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        HttpTestServer server;
        server.addRawHeld(u"/page"_s, answer);
        // a fetch that waited for the close would run out of time
        const HttpResult result = httpFetch(server.url(u"/page"_s), 1000);
        QCOMPARE(result.error, error);
        QCOMPARE(result.body, error.isEmpty() ? QByteArray("hello") : QByteArray());
    }

    // An answer that never ends where it should fails at a size, not at the time limit, and holds
    // no more than that size meanwhile.
    void endlessAnswersStopAtALimit_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QByteArray>("filler");
        QTest::addColumn<QString>("error");
        const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        const QString head = u"服务器的回答头超过 65536 字节"_s;
        QTest::newRow("head line") << QByteArray("HTTP/1.1 200 OK\r\nX-Pad: ") << QByteArray(4096, 'x') << head;
        QTest::newRow("head lines") << QByteArray("HTTP/1.1 200 OK\r\n") << QByteArray("X-Pad: 1\r\n") << head;
        QTest::newRow("chunk size") << chunked + "5\r\nhello\r\n" << QByteArray(4096, '0') << u"分块长度无效：“0000000000000000000000000000000000000000”"_s;
        const QString trailer = u"服务器的回答尾部超过 65536 字节"_s;
        QTest::newRow("trailer line") << chunked + "5\r\nhello\r\n0\r\nX-Pad: " << QByteArray(4096, 'x') << trailer;
        QTest::newRow("trailer lines") << chunked + "5\r\nhello\r\n0\r\n" << QByteArray("X-Pad: 1\r\n") << trailer;
    }
    void endlessAnswersStopAtALimit()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(QByteArray, filler);
        QFETCH(QString, error);
        HttpTestServer server;
        server.addFlood(u"/page"_s, prefix, filler);
        const HttpResult result = httpFetch(server.url(u"/page"_s), 60000);
        QCOMPARE(result.error, error);
        QVERIFY(result.body.isEmpty());
    }

    void bodyAtTheCapIsKept()
    {
        const HttpResult result = httpFetch(m_server.url(u"/cap"_s), kHttpLimitMs, 64 << 10);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.body, QByteArray(64 << 10, 'z'));
        QCOMPARE(kHttpMaxBody, qint64(64) * 1024 * 1024);
    }

    void refusedConnectionFails()
    {
        QString address;
        {
            HttpTestServer gone;
            address = gone.url(u"/"_s);
        }
        QCOMPARE(fetchText(address), QString());
    }

    void systemProxyServesAllButThisMachine()
    {
#ifdef Q_OS_WIN
        // Qt on Windows takes the system proxy from WinHTTP's settings, not from http_proxy, and a
        // test must not change the machine's settings.
        QSKIP("the system proxy comes from WinHTTP here");
#endif
        // The server stands in for a proxy: it sees the whole address as the target.
        HttpTestServer proxy;
        proxy.addPage(u"http://quotes.example/list"_s, "through the proxy");
        qputenv("http_proxy", proxy.url(QString()).toLatin1());
        const QString viaProxy = fetchText(u"http://quotes.example/list"_s);
        const QString direct = fetchText(m_server.url(u"/gbk"_s));
        qunsetenv("http_proxy");
        QCOMPARE(viaProxy, u"through the proxy"_s);
        QCOMPARE(direct, kGbkSentence);
        QCOMPARE(proxy.targets(), QStringList{u"http://quotes.example/list"_s});
    }

    void onlyHttpAddressesAreFetched_data()
    {
        QTest::addColumn<QString>("address");
        const QString port = QString::number(m_server.port());
        QTest::newRow("file") << u"file:///etc/passwd"_s;
        QTest::newRow("ftp") << u"ftp://127.0.0.1:%1/"_s.arg(port);
        QTest::newRow("data") << u"data:text/plain,hello"_s;
        QTest::newRow("bare path") << u"/etc/passwd"_s;
        QTest::newRow("windows path") << u"C:\\data\\a.txt"_s;
        QTest::newRow("no scheme") << u"127.0.0.1:%1/gbk"_s.arg(port);
        QTest::newRow("no host") << u"http:///gbk"_s;
        QTest::newRow("empty") << QString();
    }
    void onlyHttpAddressesAreFetched()
    {
        QFETCH(QString, address);
        const int before = m_server.connections();
        const HttpResult result = httpFetch(address);
        QVERIFY(!result.ok);
        QVERIFY(result.body.isEmpty());
        QCOMPARE(fetchText(address), QString());
        QCOMPARE(m_server.connections(), before);
    }

    void fetchesFromTwoThreadsAtOnce()
    {
        // Each page is held until both requests are waiting, so a fetch that blocked others
        // would run out of time.
        QString a;
        QString b;
        std::thread first([&] { a = fetchText(m_server.url(u"/joint/a"_s), 5000); });
        std::thread second([&] { b = fetchText(m_server.url(u"/joint/b"_s), 5000); });
        first.join();
        second.join();
        QCOMPARE(a, u"a"_s);
        QCOMPARE(b, u"b"_s);
    }

    void sendsTheRuleHeaders()
    {
        HttpTestServer server;
        server.addPage(u"/quote"_s, "ok");
        const Result<HttpHeaders> read = parseRequestHeaders(
            u"Referer: https://quote.example/\r\n\r\nUser-Agent: Mozilla/5.0\r\nCookie: sid=42"_s);
        QVERIFY2(read, qPrintable(read.error()));
        QCOMPARE(fetchText(server.url(u"/quote"_s), *read), u"ok"_s);
        const QByteArray head = server.heads().value(0);
        QVERIFY(head.contains("\r\nReferer: https://quote.example/\r\n"));
        QVERIFY(head.contains("\r\nUser-Agent: Mozilla/5.0\r\n"));
        QVERIFY(head.contains("\r\nCookie: sid=42\r\n"));
        // without it a server may compress at will, and we read no compressed page
        QVERIFY(head.contains("\r\nAccept-Encoding: identity\r\n"));
    }

    // The rule's headers (a cookie, a token, any of them) go to its own host only: a redirect to
    // another one is followed without them.
    void ruleHeadersStayWithTheirHost()
    {
        HttpTestServer other;
        other.addPage(u"/take"_s, "taken");
        HttpTestServer server;
        server.addRedirect(u"/away"_s, other.url(u"/take"_s).replace(u"127.0.0.1"_s, u"localhost"_s));
        server.addRedirect(u"/here"_s, u"/quote"_s);
        server.addPage(u"/quote"_s, "ok");
        const HttpHeaders headers{{"Cookie", "sid=42"}, {"X-Api-Token", "secret"}, {"Referer", "https://q.example/"}};
        QCOMPARE(fetchText(server.url(u"/here"_s), headers), u"ok"_s);
        for (const QByteArray& head : server.heads()) {
            QVERIFY(head.contains("\r\nCookie: sid=42\r\n"));
            QVERIFY(head.contains("\r\nX-Api-Token: secret\r\n"));
        }
        QCOMPARE(fetchText(server.url(u"/away"_s), headers), u"taken"_s);
        // another port of the same machine is another server, perhaps another user's
        server.addRedirect(u"/next-door"_s, other.url(u"/take"_s));
        QCOMPARE(fetchText(server.url(u"/next-door"_s), headers), u"taken"_s);
        QCOMPARE(other.heads().size(), 2);
        for (const QByteArray& away : other.heads())
            QVERIFY2(!away.contains("sid=42") && !away.contains("secret") && !away.contains("q.example"), away.constData());
        QVERIFY(other.heads().first().contains("\r\nHost: localhost:"));
    }

    // The site a rule's headers were written for: its host and port, and its https form on the
    // default ports; the end-to-end cases are above, these need the default ports.
    void headersStayWithTheSite_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("same");
        QTest::newRow("another path") << u"http://q.example/a"_s << u"http://q.example/b?x=1"_s << true;
        QTest::newRow("letter case of the host") << u"http://q.example/a"_s << u"http://Q.EXAMPLE/b"_s << true;
        QTest::newRow("default port named") << u"http://q.example:80/a"_s << u"http://q.example/b"_s << true;
        QTest::newRow("up to https") << u"http://q.example/a"_s << u"https://q.example/b"_s << true;
        QTest::newRow("https to https") << u"https://q.example/a"_s << u"https://q.example:443/b"_s << true;
        QTest::newRow("another port") << u"http://q.example/a"_s << u"http://q.example:8080/b"_s << false;
        QTest::newRow("up to https on another port") << u"http://q.example/a"_s << u"https://q.example:8443/b"_s
                                                     << false;
        QTest::newRow("https on port 80") << u"http://q.example/a"_s << u"https://q.example:80/b"_s << false;
        QTest::newRow("a sub-domain") << u"http://q.example/a"_s << u"http://www.q.example/b"_s << false;
        QTest::newRow("another host") << u"http://q.example/a"_s << u"http://other.example/a"_s << false;
    }
    void headersStayWithTheSite()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, same);
        QCOMPARE(sameSiteForHeaders(QUrl(from), QUrl(to)), same);
    }

    void addressCredentialsGoToTheirHost()
    {
        HttpTestServer other;
        other.addPage(u"/take"_s, "taken");
        HttpTestServer server;
        server.addPage(u"/private"_s, "ok");
        server.addRedirect(u"/moved"_s, u"/private"_s);
        server.addRedirect(u"/away"_s, other.url(u"/take"_s));
        const QString base = server.url(QString()).replace(u"://"_s, u"://kim:p%40ss@"_s);
        QCOMPARE(fetchText(base + u"/moved"_s), u"ok"_s);
        QCOMPARE(fetchText(base + u"/away"_s), u"taken"_s);
        const QByteArray basic = "\r\nAuthorization: Basic " + QByteArray("kim:p@ss").toBase64() + "\r\n";
        const QList<QByteArray> heads = server.heads();
        QCOMPARE(heads.size(), 3);
        for (const QByteArray& head : heads) {
            QVERIFY2(head.contains(basic), head.constData());
            QVERIFY(!head.contains("kim"));
        }
        QVERIFY(!other.heads().value(0).contains("Authorization"));
    }

    void passwordsAreMasked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const auto same = [](const char* name, const QString& text) { QTest::newRow(name) << text << text; };
        same("no user", u"【日线】http://127.0.0.1:8080/a?b=1"_s);
        same("user alone", u"http://kim@host/a"_s);
        same("empty password", u"http://kim:@host/a"_s);
        same("port, @ in the path", u"http://host:8080/@kim/a"_s);
        same("bracketed host, @ in the path", u"http://[::1]:8080/@kim"_s);
        same("local path", u"D:\\数据\\kim:pw@x.txt"_s);
        QTest::newRow("entry") << u"【日线】http://kim:p%40ss@127.0.0.1:8080/a?b=1#c"_s
                               << u"【日线】http://kim:***@127.0.0.1:8080/a?b=1#c"_s;
        QTest::newRow("bracketed host") << u"https://kim:pw@[::1]:443/"_s << u"https://kim:***@[::1]:443/"_s;
        QTest::newRow("@ typed in the password") << u"http://kim:p@ss@host/"_s << u"http://kim:***@host/"_s;
        // what a parser takes for the end of the host is still the password the user typed
        QTest::newRow("/ typed in the password") << u"http://kim:a/b?c#d@host/x"_s << u"http://kim:***@host/x"_s;
        QTest::newRow("no path, words after") << u"网页读取失败 HTTP://kim:pw@host 连接被拒绝"_s
                                              << u"网页读取失败 HTTP://kim:***@host 连接被拒绝"_s;
        QTest::newRow("two addresses") << u"a http://kim:x@h/ b https://lee:y@g/p c"_s
                                       << u"a http://kim:***@h/ b https://lee:***@g/p c"_s;
    }
    void passwordsAreMasked()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(maskPasswords(text), shown);
        QCOMPARE(holdsPassword(text), shown != text);
        QCOMPARE(maskPasswords(shown), shown);
    }

    void headerLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("error");
        QTest::newRow("none") << QString() << 0 << QString();
        QTest::newRow("lf lines and blanks") << u" Referer :  x \n\nAccept: */*"_s << 2 << QString();
        QTest::newRow("value with colon") << u"Referer: https://a.example:8080/"_s << 1 << QString();
        QTest::newRow("no colon") << u"Accept: */*\r\nCookie sid=42"_s << 0
                                  << u"请求头第 2 行缺少冒号，应为“名称: 值”"_s;
        QTest::newRow("bad name") << u"Bad Name: 1"_s << 0 << u"请求头第 1 行的名称无效"_s;
        QTest::newRow("chinese name") << u"来源: 1"_s << 0 << u"请求头第 1 行的名称无效"_s;
        QTest::newRow("control in value") << u"Cookie: a\tb"_s << 0 << u"请求头第 1 行的值含有控制字符"_s;
    }
    void headerLines()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, error);
        const Result<HttpHeaders> read = parseRequestHeaders(text);
        QCOMPARE(read.valueOr({}).size(), count);
        QCOMPARE(read.error(), error);
        QCOMPARE(maskedRequestHeaders(u"Referer: a\r\nCookie: sid=42"_s), u"Referer: ***\r\nCookie: ***"_s);
    }

    void isUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("two bytes of utf-8") << QByteArray("\xc3\xa9") << false;
        QTest::newRow("pure ascii") << QByteArray("<html>12.5</html>") << false;
        QTest::newRow("bom") << QByteArray("\xef\xbb\xbf") << true;
        QTest::newRow("bom then gbk") << QByteArray("\xef\xbb\xbf") + toGbk(kGbkSentence) << true;
        QTest::newRow("three-byte sequences") << u"价格 12.5"_s.toUtf8() << true;
        QTest::newRow("two-byte sequence") << QByteArray("caf\xc3\xa9") << true;
        QTest::newRow("four-byte emoji only") << u"<p>up 😀</p>"_s.toUtf8() << true;
        QTest::newRow("gbk sentence") << toGbk(kGbkSentence) << false;
        // A GB2312 text made only of pairs that look like two-byte UTF-8 cannot be told apart.
        QTest::newRow("gbk pairs like utf-8") << QByteArray::fromHex("d2bbcdacd4adcdbc") << true;
        QTest::newRow("ends in a two-byte lead") << QByteArray("ab\xc3") << false;
        QTest::newRow("ends inside three bytes") << QByteArray("abc\xe4\xbb") << false;
        QTest::newRow("ends inside four bytes") << QByteArray("abc\xf0\x9f\x98") << false;
        QTest::newRow("lead past f4") << QByteArray("abc\xf5\x80\x80\x80") << false;
        // 来立 in GBK: pairs that a loose check takes for overlong two-byte UTF-8
        QTest::newRow("gbk with c0 and c1 leads") << QByteArray::fromHex("c0b4c1a2") << false;
        QTest::newRow("overlong three bytes") << QByteArray("a\xe0\x80\xaf") << false;
        QTest::newRow("surrogate") << QByteArray("a\xed\xa0\x80") << false;
        QTest::newRow("overlong four bytes") << QByteArray("a\xf0\x80\x80\xaf") << false;
        QTest::newRow("past u+10ffff") << QByteArray("a\xf4\x90\x80\x80") << false;
        QTest::newRow("highest code point") << QByteArray("a\xf4\x8f\xbf\xbf") << true;
    }
    void isUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        QCOMPARE(korvesta::isUtf8(bytes), utf8);
    }

    void decodeBody_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("ascii") << QByteArray("a|b\r\n") << u"a|b\r\n"_s;
        QTest::newRow("gbk") << toGbk(kGbkSentence) << kGbkSentence;
        QTest::newRow("gbk euro") << QByteArray("price \x80 12") << u"price € 12"_s;
        QTest::newRow("utf-8") << u"价格"_s.toUtf8() << u"价格"_s;
        QTest::newRow("utf-8 emoji") << u"up 😀"_s.toUtf8() << u"up 😀"_s;
        QTest::newRow("bom dropped") << QByteArray("\xef\xbb\xbf") + u"价格"_s.toUtf8() << u"价格"_s;
        QTest::newRow("two bytes as gbk") << QByteArray("\xc4\xe3") << u"你"_s;
        // A character cut off at the end of a marked body shows, instead of vanishing.
        const QString replaced(1, QChar::ReplacementCharacter);
        QTest::newRow("bom, cut character") << QByteArray("\xef\xbb\xbf\xed\xbf") << replaced + replaced;
        QTest::newRow("bom, text, cut character")
            << QByteArray("\xef\xbb\xbf") + u"价格"_s.toUtf8() + "\xe4\xbd" << u"价格"_s + replaced + replaced;
    }
    void decodeBody()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(korvesta::decodeBody(bytes), text);
    }

    // 一同原图 in GBK also reads as UTF-8; only what the page declares can tell.
    void declaredCharsetDecides_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        const QByteArray gbkPairs = QByteArray::fromHex("d2bbcdacd4adcdbc");
        QTest::newRow("header gbk") << QByteArray("text/html; charset=GBK") << gbkPairs << u"一同原图"_s;
        QTest::newRow("header gb2312 quoted") << QByteArray("text/html;charset=\"gb2312\"") << gbkPairs
                                              << u"一同原图"_s;
        QTest::newRow("meta charset") << QByteArray("text/html") << "<meta charset=gb18030>" + gbkPairs
                                      << u"<meta charset=gb18030>一同原图"_s;
        QTest::newRow("meta http-equiv")
            << QByteArray() << "<META http-equiv=\"Content-Type\" content=\"text/html; charset=GBK\">" + gbkPairs
            << u"<META http-equiv=\"Content-Type\" content=\"text/html; charset=GBK\">一同原图"_s;
        QTest::newRow("header wins over meta") << QByteArray("text/html; charset=utf-8")
                                               << "<meta charset=gbk>" + u"价格"_s.toUtf8() << u"<meta charset=gbk>价格"_s;
        QTest::newRow("other charset: the bytes decide")
            << QByteArray("text/html; charset=big5") << toGbk(kGbkSentence) << kGbkSentence;
        QTest::newRow("declared utf-8, cut character")
            << QByteArray("text/plain; charset=utf-8") << u"价格"_s.toUtf8().chopped(1)
            << u"价"_s + QChar(QChar::ReplacementCharacter) + QChar(QChar::ReplacementCharacter);
        QTest::newRow("meta past 1,024 bytes") << QByteArray() << QByteArray(1024, ' ') + "<meta charset=gbk>" + gbkPairs
                                               << QString(1024, u' ') + u"<meta charset=gbk>"_s + QString::fromUtf8(gbkPairs);
    }
    void declaredCharsetDecides()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(korvesta::decodeBody(bytes, contentType), text);
    }

    void fetchHonoursTheHeader()
    {
        HttpTestServer server;
        server.addPage(u"/gbk-declared"_s, QByteArray::fromHex("d2bbcdacd4adcdbc"), 200, "text/plain; charset=gbk");
        QCOMPARE(fetchText(server.url(u"/gbk-declared"_s)), u"一同原图"_s);
    }

    void fetchesOverTls()
    {
        if (!m_noTls.isEmpty())
            QSKIP(qPrintable(m_noTls));
        const auto server = tlsServer(u"server"_s);
        const auto other = tlsServer(u"server"_s);
        server->addPage(u"/page"_s, u"<p>价格 12.5</p>"_s.toUtf8(), 200, "text/html; charset=utf-8");
        server->addRaw(u"/to-close"_s, "HTTP/1.1 200 OK\r\n\r\nrow 1\r\nrow 2\r\n");
        // framed, the page is whole at its length, however the connection ends after it
        server->addRawCut(u"/length"_s, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nrow 1");
        server->addRedirect(u"/here"_s, u"/page"_s);
        server->addRedirect(u"/away"_s, other->url(u"/moved"_s));
        other->addPage(u"/moved"_s, "moved");
        QCOMPARE(fetchText(server->url(u"/page"_s)), u"<p>价格 12.5</p>"_s);
        QCOMPARE(fetchText(server->url(u"/here"_s)), u"<p>价格 12.5</p>"_s);
        QCOMPARE(fetchText(server->url(u"/away"_s)), u"moved"_s);
        HttpTestServer plain;
        plain.addRedirect(u"/up"_s, server->url(u"/page"_s));
        QCOMPARE(fetchText(plain.url(u"/up"_s)), u"<p>价格 12.5</p>"_s);
        // closed with TLS's own closing message, a body that runs to the close is whole
        const HttpResult toClose = httpFetch(server->url(u"/to-close"_s));
        QVERIFY2(toClose.ok, qPrintable(toClose.error));
        QCOMPARE(toClose.body, QByteArray("row 1\r\nrow 2\r\n"));
        QCOMPARE(fetchText(server->url(u"/length"_s)), u"row 1"_s);
    }

    // Peers are verified: a certificate for another host, or from nobody we trust, ends the
    // fetch before any request is sent.
    void refusesCertificates_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::newRow("for another host") << u"other"_s;
        QTest::newRow("from no trusted CA") << u"stranger"_s;
    }
    void refusesCertificates()
    {
        QFETCH(QString, identity);
        if (!m_noTls.isEmpty())
            QSKIP(qPrintable(m_noTls));
        const auto server = tlsServer(identity);
        server->addPage(u"/page"_s, "secret");
        const HttpResult result = httpFetch(server->url(u"/page"_s), 5000);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.startsWith(u"加密连接失败："_s), qPrintable(result.error));
        QVERIFY(result.body.isEmpty());
        QCOMPARE(server->heads().size(), 0);
    }

    void neverFromTlsToPlain()
    {
        if (!m_noTls.isEmpty())
            QSKIP(qPrintable(m_noTls));
        const auto server = tlsServer(u"server"_s);
        server->addRedirect(u"/down"_s, m_server.url(u"/utf8"_s));
        const int before = m_server.connections();
        const HttpResult result = httpFetch(server->url(u"/down"_s));
        QVERIFY(!result.ok);
        QCOMPARE(result.error, u"重定向到不允许的地址（只接受 http 和 https）"_s);
        QCOMPARE(m_server.connections(), before);
    }

    // The hello names the host, so a server with many sites can show the right certificate; a
    // server that hangs up on it refused our TLS, and cut no page.
    void tlsHello()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS here");
        HttpTestServer plain;
        plain.hangUp();
        const HttpResult result = httpFetch(u"https://localhost:%1/page"_s.arg(plain.port()), 5000);
        QCOMPARE(result.error, u"加密连接失败：服务器在握手完成前断开了连接"_s);
        const QList<QByteArray> hellos = plain.received();
        QCOMPARE(hellos.size(), 1);
        QVERIFY(hellos.at(0).startsWith('\x16')); // a TLS handshake record
        QVERIFY(hellos.at(0).contains(QByteArrayView("\x00\x09localhost", 11))); // the server name
    }

    void tlsGoesThroughTheProxyTunnel()
    {
#ifdef Q_OS_WIN
        QSKIP("the system proxy comes from WinHTTP here");
#endif
        if (!m_noTls.isEmpty())
            QSKIP(qPrintable(m_noTls));
        const auto server = tlsServer(u"server"_s);
        server->addPage(u"/list"_s, "through the tunnel");
        HttpTestServer proxy;
        proxy.addTunnel(u"quotes.example:443"_s, server->port());
        qputenv("https_proxy", proxy.url(QString()).toLatin1());
        const HttpResult result = httpFetch(u"https://quotes.example/list"_s, 5000);
        qunsetenv("https_proxy");
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.body, QByteArray("through the tunnel"));
        QCOMPARE(proxy.targets(), QStringList{u"quotes.example:443"_s});
        QCOMPARE(server->targets(), QStringList{u"/list"_s});
    }

    void cancelEndsTheWait()
    {
        // A page that never comes, and a limit far past the test's patience: only the cancel
        // can end this wait.
        std::atomic<bool> cancel{false};
        std::thread user([&cancel] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            cancel.store(true);
        });
        HttpTestServer server;
        server.addSilent(u"/silent"_s);
        const HttpResult result = httpFetch(server.url(u"/silent"_s), HttpHeaders{}, 120000, kHttpMaxBody, &cancel);
        user.join();
        QVERIFY(!result.ok);
        QCOMPARE(result.error, u"已取消"_s);
        // and the request ends with the wait, instead of holding its connection to the limit
        QCOMPARE(server.connections(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(server.open(), 0, 5000);
    }
};

QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
