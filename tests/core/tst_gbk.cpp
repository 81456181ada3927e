#include "app/Gbk.h"
#include "app/GbkSystem.h"

#include "TestSupport.h"

#include <QTest>

using namespace korvesta;
using korvesta::test::Xorshift;

// The same cases run on Linux (ICU) and on Windows (code page 936), so both give the same bytes.
class TestGbk : public QObject
{
    Q_OBJECT
private slots:
    void converterIsThere()
    {
        QCOMPARE(gbkConverterProblem(), QString());
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << u"abc|1.5"_qs << QByteArray("abc|1.5");
        QTest::newRow("chinese") << u"浦发银行"_qs << QByteArray::fromHex("c6d6b7a2d2f8d0d0");
        // code page 936 has the euro sign at 0x80, which the strict GB2312 set lacks
        QTest::newRow("euro") << u"€"_qs << QByteArray::fromHex("80");
        QTest::newRow("middle dot") << u"a·b"_qs << QByteArray::fromHex("61a1a462");
        QTest::newRow("extension") << u"丂"_qs << QByteArray::fromHex("8140");
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void roundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QString unencodable;
        QCOMPARE(toGbk(text, &unencodable), bytes);
        QCOMPARE(unencodable, QString());
        QCOMPARE(fromGbk(bytes), text);
    }

    void unencodableIsReported_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("unencodable");
        // one "?" per character, a pair of surrogates included, and each character named once
        QTest::newRow("emoji") << u"A😀B😀"_qs << QByteArray("A?B?") << u"😀"_qs;
        // no look-alike: the katakana middle dot is not GBK's middle dot
        QTest::newRow("katakana dot") << u"中・文"_qs << QByteArray::fromHex("d6d03fcec4") << u"・"_qs;
        QTest::newRow("won and lone surrogate")
            << (u"₩x"_qs + QChar(0xD800)) << QByteArray("?x?") << (u"₩"_qs + QChar(0xD800));
    }
    void unencodableIsReported()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, unencodable);
        QString found;
        QCOMPARE(toGbk(text, &found), bytes);
        QCOMPARE(found, unencodable);
    }

    void brokenBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // A file that ends inside a double-byte character must not lose that byte silently.
        QTest::newRow("cut at the end") << QByteArray::fromHex("41c6") << u"A\ufffd"_qs;
        QTest::newRow("only a lead byte") << QByteArray::fromHex("c6") << u"\ufffd"_qs;
        // the byte after a lead byte that cannot be a trail byte is read as itself
        QTest::newRow("no trail byte") << QByteArray::fromHex("c6306162") << u"\ufffd0ab"_qs;
        QTest::newRow("between characters") << QByteArray::fromHex("c6d6c60ac6d6") << u"浦\ufffd\n浦"_qs;
    }
    void brokenBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(fromGbk(bytes), text);
    }

    // Reading is looked up in tables made from the system's converter: it must read every byte
    // pair, and any bytes at all, as the converter does.
    void readsAsTheConverter()
    {
        for (int first = 0; first < 256; ++first) {
            QByteArray pairs;
            for (int second = 0; second < 256; ++second)
                pairs.append(char(first)).append(char(second));
            QCOMPARE(fromGbk(pairs), systemFromGbk(pairs));
            QCOMPARE(fromGbk(QByteArray(1, char(first))), systemFromGbk(QByteArray(1, char(first))));
        }
        Xorshift next(0x9E3779B97F4A7C15ULL); // the same bytes on every run
        // bytes of every kind, leads and trails often
        const QByteArray kinds = QByteArray::fromHex("00090a0d2030417e7f80818a9ffefff0a1b0d6c6404f");
        for (int i = 0; i < 20000; ++i) {
            QByteArray bytes;
            for (int length = int(next() % 12); length > 0; --length)
                bytes.append(next() % 3 ? kinds[qsizetype(next() % kinds.size())] : char(next()));
            QCOMPARE(fromGbk(bytes), systemFromGbk(bytes));
        }
    }
};

QTEST_GUILESS_MAIN(TestGbk)
#include "tst_gbk.moc"
