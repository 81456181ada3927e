#include "app/Gbk.h"

#include <QTest>

using namespace korvesta;

class TestGbk : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << u"abc|1.5"_qs << QByteArray("abc|1.5");
        QTest::newRow("chinese") << u"浦发银行"_qs << QByteArray::fromHex("c6d6b7a2d2f8d0d0");
        // code page 936 has the euro sign at 0x80, which the strict GB2312 set lacks
        QTest::newRow("euro") << u"€"_qs << QByteArray::fromHex("80");
    }
    void roundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(toGbk(text), bytes);
        QCOMPARE(fromGbk(bytes), text);
    }
    void cutCharacterIsNotDropped()
    {
        // A file that ends inside a double-byte character must not lose that byte silently.
        QCOMPARE(fromGbk(QByteArray::fromHex("41c6")), u"A\ufffd"_qs);
    }
};

QTEST_GUILESS_MAIN(TestGbk)
#include "tst_gbk.moc"
