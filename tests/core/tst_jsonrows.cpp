/*
 * Checks that a JSON body, reached by a dotted path, becomes rows of numbered cells, and that
 * record extraction, the first-row preview and the index-box check work on the same numbering. The
 * earlier tests call readJsonRows directly and compare a row as text through jsonRowPreview. The
 * later ones hand kPaged to the extraction and preview functions with a rule that has a jsonPath
 * and no separators. Their cell indexes come from the sorted keys of kPaged, so adding, renaming
 * or removing a key there shifts the indexes in those tests too.
 */
#include "extract/Extraction.h"
#include "extract/JsonRows.h"
#include "extract/Preview.h"
#include "tdx/RecordLines.h"

#include "TestSupport.h"

#include <QTest>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

namespace {

// The shape quote services answer with: a paged object around a list of objects.
const QString kPaged = uR"({"code":0,"result":{"page":1,"pages":3,"total":41,"data":[
 {"code":"600000","name":"浦发银行","date":"2016-07-22","close":14534.5,"volume":120034,"tags":["银行","沪"]},
 {"code":"000001","name":"平安银行","date":"2016-07-22","close":8.5,"volume":98000,"tags":null},
 {"code":"ABC","name":"无效","date":"2016-07-22","close":1,"volume":1,"tags":[]}
]}})"_s;

// The index arguments are cell numbers in sorted key order, not key names. Both separators are
// emptied, so a passing test shows that jsonPath alone is enough to find the rows and cells.
ImportRule jsonRule(const QString& path, const QString& code, const QString& time, const QString& string,
                    const QString& value)
{
    ImportRule rule = makeRule(code, time, string, value);
    rule.listSeparator.clear();
    rule.dataSeparator.clear();
    rule.jsonPath = path;
    return rule;
}

} // namespace

class TestJsonRows : public QObject
{
    Q_OBJECT

private slots:
    void pagedObjectGivesRowsInKeyOrder()
    {
        const Result<QList<JsonRow>> read = readJsonRows(kPaged, u"result.data"_s);
        // QVERIFY2 leaves the test when the read failed, so the rows below are dereferenced only
        // when there are some.
        QVERIFY2(read, qPrintable(read.error()));
        // The element with code ABC counts here: reading does not judge codes, extraction drops it
        // later.
        QCOMPARE(read->size(), 3);
        // keys in their sorted order, so a service that reorders fields keeps the indexes
        QCOMPARE(
            jsonRowPreview(read->first()),
            u"[0]close:14534.5 [1]code:600000 [2]date:2016-07-22 [3]name:浦发银行 [4]tags:[\"银行\",\"沪\"] "
            u"[5]volume:120034 "_s);
        // The second element has tags null. The cell stays at index 4 with empty text, so volume
        // is still 5.
        QCOMPARE((*read)[1][4].text, QString());
    }

    // A row without a key keeps the cells after it where the other rows have them.
    void missingKeysKeepTheCellsInPlace()
    {
        // Together the rows have the keys code, date, note, pe and volume, numbered 0 to 4. Since
        // note takes index 2 even where it is absent, pe is 3 and volume 4 in all three rows.
        const QString json = uR"({"d":[{"code":"600000","date":"2016-07-22","pe":12.5,"volume":100},
                                       {"code":"000001","date":"2016-07-22","volume":200},
                                       {"code":"600036","date":"2016-07-22","pe":7,"volume":300,"note":"新"}]})"_s;
        const Result<QList<JsonRow>> read = readJsonRows(json, u"d"_s);
        QVERIFY2(read, qPrintable(read.error()));
        QCOMPARE(jsonRowPreview((*read)[1]), u"[0]code:000001 [1]date:2016-07-22 [2]note: [3]pe: [4]volume:200 "_s);
        ExtractionOptions options;
        options.series = true;
        // Value index 3 is pe. For 000001 it must give 0; without the kept gap, the 200 of volume
        // could slide into its place.
        const ExtractionResult pe = extractRecords(jsonRule(u"d"_s, u"0"_s, u"1"_s, {}, u"3"_s), json, options);
        QCOMPARE(recordLines(pe), (QStringList{u"600000|20160722,12.5|"_s, u"000001|20160722,0|"_s,
                                               u"600036|20160722,7|"_s}));
    }

    void arraysNumbersAndPaths_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("preview");
        // Array elements keep their own order and show no key before the value.
        QTest::newRow("inner arrays") << u"{\"data\":{\"diff\":[[\"600000\",\"20160722\",1.5]]}}"_s
                                      << u"data.diff"_s << u"[0]600000 [1]20160722 [2]1.5 "_s;
        // A lone dot stands for the document itself.
        QTest::newRow("top-level array") << u"[{\"b\":2,\"a\":1}]"_s << u"."_s << u"[0]a:1 [1]b:2 "_s;
        // The path goes from the root to key r, element 0 and key d, so numbers step into arrays
        // and names into objects.
        QTest::newRow("dollar and index")
            << u"{\"r\":[{\"d\":[[true,false]]}]}"_s << u"$.r.0.d"_s << u"[0]true [1]false "_s;
        // Fourteen digits are beyond 32 bits, and Qt's default text for a double would turn them
        // into an exponent.
        QTest::newRow("big integer exact")
            << u"{\"d\":[[20160722093000]]}"_s << u"d"_s << u"[0]20160722093000 "_s;
        QTest::newRow("nested object compact")
            << u"{\"d\":[{\"x\":{\"k\": [1, 2]}}]}"_s << u"d"_s << u"[0]x:{\"k\":[1,2]} "_s;
        // An element that is neither object nor array makes a row of one cell.
        QTest::newRow("scalar element") << u"{\"d\":[\"600000\"]}"_s << u"d"_s << u"[0]600000 "_s;
    }
    void arraysNumbersAndPaths()
    {
        QFETCH(QString, json);
        QFETCH(QString, path);
        QFETCH(QString, preview);
        const Result<QList<JsonRow>> read = readJsonRows(json, path);
        QVERIFY2(read, qPrintable(read.error()));
        QCOMPARE(jsonRowPreview(read->first()), preview);
    }

    void badBodyOrPathIsOneClearError_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        QTest::newRow("not json") << u"<html>busy</html>"_s << u"data"_s
                                  << u"JSON无法解析（illegal value，第 2 字节）"_s;
        // Blank space counts as no body and gets its own message, not the parser's.
        QTest::newRow("empty body") << u" \r\n"_s << u"data"_s << u"JSON无法解析（正文为空）"_s;
        QTest::newRow("missing key") << kPaged << u"result.rows"_s
                                     << u"JSON路径 result.rows 找不到 result.rows"_s;
        // The path is found here, but it leads to the number 1.
        QTest::newRow("not an array") << kPaged << u"result.page"_s << u"JSON路径 result.page 不是数组"_s;
        // The outer array has one element, so index 3 is reported in the same way as a missing
        // key.
        QTest::newRow("index past end") << u"[[1]]"_s << u"3"_s << u"JSON路径 3 找不到 3"_s;
    }
    void badBodyOrPathIsOneClearError()
    {
        QFETCH(QString, json);
        QFETCH(QString, path);
        QFETCH(QString, error);
        const Result<QList<JsonRow>> read = readJsonRows(json, path);
        QVERIFY(!read);
        QCOMPARE(read.error(), error);
    }

    void extractsRecordsWithoutSeparators()
    {
        ExtractionOptions options;
        options.series = true;
        // Cells 1, 2 and 0 are code, date and close. ABC is left out without an error.
        const ExtractionResult series =
            extractRecords(jsonRule(u"result.data"_s, u"1"_s, u"2"_s, {}, u"0"_s), kPaged, options);
        QVERIFY(series.error.isEmpty());
        QCOMPARE(recordLines(series), (QStringList{u"600000|20160722,14534.5|"_s, u"000001|20160722,8.5|"_s}));

        options.series = false;
        options.dataNumber = u"5"_s;
        // The two fives differ: dataNumber is the third field of each line, while value index 5
        // picks volume, 120034 in the first row.
        const ExtractionResult strings =
            extractRecords(jsonRule(u"result.data"_s, u"1"_s, {}, u"3"_s, u"5"_s), kPaged, options);
        QCOMPARE(recordLines(strings),
                 (QStringList{u"1|600000|5|浦发银行|120034.000"_s, u"0|000001|5|平安银行|98000.000"_s}));

        // A path failure arrives in the result's error, with the text readJsonRows gives and no
        // records.
        const ExtractionResult broken =
            extractRecords(jsonRule(u"result.page"_s, u"1"_s, {}, {}, {}), kPaged, options);
        QVERIFY(broken.records.isEmpty());
        QCOMPARE(broken.error, u"JSON路径 result.page 不是数组"_s);
    }

    void previewAndIndexBoxesUseTheFirstElement()
    {
        const ImportRule rule = jsonRule(u"result.data"_s, u"1"_s, u"2"_s, u"3"_s, u"0"_s);
        const PreviewResult preview = previewFirstRow(rule, kPaged, {}, {}, {});
        QVERIFY(preview.text.startsWith(u"[0]close:14534.5 [1]code:600000 "_s));
        QCOMPARE(preview.labels, (SampleLabels{u"600000"_s, u"20160722"_s, u"浦发银行"_s, u"14534.5"_s}));

        // The first element has six cells, 0 to 5, so 6 is refused and 5 is the last index that
        // fits.
        const IndexCheck tooLarge = checkIndexBox(u"数值序号"_s, u"6"_s, rule, kPaged);
        QCOMPARE(tooLarge.panelMessage, u"数值序号当前最多设置5"_s);
        const IndexCheck fits = checkIndexBox(u"数值序号"_s, u"5"_s, rule, kPaged);
        QCOMPARE(fits.panel, IndexCheck::Panel::Hide);
        QVERIFY(fits.runPreview);
        // A JSON rule has no data separator to judge, so that status is left out even when the
        // index fits.
        QVERIFY(!fits.dataSeparator);
    }
};

QTEST_GUILESS_MAIN(TestJsonRows)
#include "tst_jsonrows.moc"
