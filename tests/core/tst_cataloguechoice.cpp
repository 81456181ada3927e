#include "CatalogueChoice.h"
#include "Fixture.h"
#include "Oracles.h"

#include <QTest>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

// Which data number the window offers first after the catalogue is read: the one preset in the
// settings file when it is listed, none when it is not (the number box then keeps its text), and
// otherwise the last entry of the file.
class TestCatalogueChoice : public QObject
{
    Q_OBJECT
private slots:
    void loadSelectsThePresetNumber_data()
    {
        QTest::addColumn<QString>("preset"); // 自定义数据; empty: not stored
        QTest::addColumn<QString>("selectedName");
        QTest::addColumn<QString>("numberText");
        QTest::addColumn<QString>("kindText");

        QTest::newRow("none stored") << QString() << u"序列七"_s << u"7"_s << u"序列"_s;
        QTest::newRow("zero") << u"0"_s << u"序列七"_s << u"7"_s << u"序列"_s;
        QTest::newRow("listed") << u"5"_s << u"字符串五"_s << u"5"_s << u"字符串"_s;
        QTest::newRow("not listed") << u"99"_s << QString() << u"42"_s << u"字符串"_s;
    }

    void loadSelectsThePresetNumber()
    {
        QFETCH(QString, preset);
        QFETCH(QString, selectedName);
        QFETCH(QString, numberText);
        QFETCH(QString, kindText);

        Fixture fixture;
        fixture.writeCatalogue({{5, 0, u"字符串五"_s}, {7, 1, u"序列七"_s}});
        if (!preset.isEmpty())
            QVERIFY(writeIni(fixture.settings(), u"Korvesta"_s, u"自定义数据"_s, preset));

        CatalogueChoice choice;
        choice.setNumberText(u"42"_s); // as start-up leaves it from 数据号
        QCOMPARE(choice.load(fixture.tdx(), fixture.settings()), QString());
        QCOMPARE(choice.entries().size(), 2);
        const std::optional<DataNumber> chosen = choice.selectedEntry();
        QCOMPARE(chosen ? chosen->name : QString(), selectedName);
        QCOMPARE(choice.numberText(), numberText);
        QCOMPARE(choice.kindText(), kindText);
        QCOMPARE(choice.seriesSelected(), kindText == u"序列");
    }
};

QTEST_GUILESS_MAIN(TestCatalogueChoice)
#include "tst_cataloguechoice.moc"
