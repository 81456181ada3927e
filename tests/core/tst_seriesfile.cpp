/*
 * Covers the binary series files: where a stock's file lies, how a record looks as text and as
 * eight bytes, how a file is read, and how imported records are merged into stored ones. Merging
 * comes in two forms, mergeRecord for one record on a list and SeriesMerge for a whole import. The
 * first is checked against written-out cases and then serves as the oracle for the second, with
 * both fed the same records in the same order. Most merge cases are written in the "date:value"
 * shorthand that recordsOf reads and Text prints.
 */
#include "Oracles.h"
#include "TestSupport.h"
#include "tdx/SeriesFile.h"
#include "tdx/RecordLines.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace korvesta;
using namespace Qt::StringLiterals;

namespace {

// "20160720:1.5 20160725:2" <-> records, so merge cases read as one line each.
QList<SeriesRecord> recordsOf(const QString& text)
{
    QList<SeriesRecord> records;
    // Skipping empty parts makes an empty text an empty list, which the rows with nothing stored
    // rely on.
    for (const QString& item : text.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(u':');
        // Nothing is validated: each item needs its ':', and a date or value that is not a number
        // would silently become 0.
        records.append(SeriesRecord::make(parts[0].toUInt(), parts[1].toFloat()));
    }
    return records;
}

// QString::number prints six significant digits by default, so 14534.123 would come out as
// 14534.1. That is enough for the short values in the rows; tests about exact values compare bytes
// instead.
QString Text(const QList<SeriesRecord>& records)
{
    QStringList items;
    for (const SeriesRecord& record : records)
        items.append(QString::number(record.date) + u':' + QString::number(record.value()));
    return items.join(u' ');
}

} // namespace

class TestSeriesFile : public QObject
{
    Q_OBJECT
private slots:
    void paths_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("shanghai") << u"600000"_s << u"1_600000.dat"_s;
        QTest::newRow("shanghai fund") << u"510050"_s << u"1_510050.dat"_s;
        // 500000 itself belongs to 0, while 510050 above gives 1.
        QTest::newRow("boundary") << u"500000"_s << u"0_500000.dat"_s;
        QTest::newRow("shenzhen") << u"000001"_s << u"0_000001.dat"_s;
        QTest::newRow("chinext") << u"300322"_s << u"0_300322.dat"_s;
        QTest::newRow("beijing") << u"920001"_s << u"2_920001.dat"_s;
        // The first digit does not settle it: 900901 gives 1 but 920001 gives 2.
        QTest::newRow("shanghai b share") << u"900901"_s << u"1_900901.dat"_s;
        QTest::newRow("beijing 43") << u"430047"_s << u"2_430047.dat"_s;
        QTest::newRow("beijing 83") << u"830799"_s << u"2_830799.dat"_s;
        QTest::newRow("beijing 87") << u"870001"_s << u"2_870001.dat"_s;
    }
    void paths()
    {
        QFETCH(QString, code);
        QFETCH(QString, fileName);
        QCOMPARE(seriesFilePath(u"/opt/tdx"_s, 5, code),
                 u"/opt/tdx/T0002/signals/signals_user_5/"_s + fileName);
        // typed with backslashes and a trailing one: no doubled separator
        QCOMPARE(seriesFilePath(u"D:\\new_tdx\\"_s, 5, code),
                 u"D:/new_tdx/T0002/signals/signals_user_5/"_s + fileName);
    }

    void marketOfText()
    {
        // Text that is no stock code falls back to 0, and so does empty text. The x at the end
        // does not keep 600000x from giving 1.
        QCOMPARE(marketDigit(u"abc"), u"0"_s);
        QCOMPARE(marketDigit(u""), u"0"_s);
        QCOMPARE(marketDigit(u"600000x"), u"1"_s);
    }

    void recordText_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("text");
        // The value is first rounded to seven significant digits and then written with three
        // decimals: 14534.123 becomes 14534.12 and prints as 14534.120.
        QTest::newRow("seven digits") << 14534.123f << u"20160722,14534.120"_s;
        // The same rounding left of the point: the nearest float is 123456792, and seven digits
        // leave 123456800.
        QTest::newRow("large") << 123456789.0f << u"20160722,123456800.000"_s;
        QTest::newRow("half") << 14534.5f << u"20160722,14534.500"_s;
        QTest::newRow("tiny") << 0.0004f << u"20160722,0.000"_s;
        // Lies halfway between 0.000 and 0.001 at three decimals and must go up, whereas 0.0004
        // above goes down to 0.000.
        QTest::newRow("tie rounds up") << 0.0005f << u"20160722,0.001"_s;
        QTest::newRow("negative") << -1.5f << u"20160722,-1.500"_s;
        QTest::newRow("zero") << 0.0f << u"20160722,0.000"_s;
    }
    void recordText()
    {
        QFETCH(float, value);
        QFETCH(QString, text);
        // Qualified because the slot of the same name hides the free function; the same holds for
        // parseRecordText and readSeries below.
        QCOMPARE(korvesta::recordText(SeriesRecord::make(20160722, value)), text);
    }

    void parseRecordText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint32>("date");
        QTest::addColumn<float>("value");
        QTest::newRow("plain") << u"20160722,14534.5"_s << true << 20160722u << 14534.5f;
        QTest::newRow("three decimals") << u"20160722,14534.500"_s << true << 20160722u << 14534.5f;
        QTest::newRow("negative") << u"19991231,-2"_s << true << 19991231u << -2.0f;
        // Just under the largest float, about 3.4028e38. The row with 1e39 is a valid double but
        // does not fit a float, so it is refused.
        QTest::newRow("float max") << u"20160722,3.4e38"_s << true << 20160722u << 3.4e38f;
        QTest::newRow("time in date") << u"201607221530,7"_s << false << 0u << 0.0f;
        QTest::newRow("seven digits") << u"2016072,7"_s << false << 0u << 0.0f;
        // These are full-width digits, which Unicode also classes as digits. Only the ASCII ones
        // may count in a date.
        QTest::newRow("wide digits") << u"２０１６０７２２,7"_s << false << 0u << 0.0f;
        QTest::newRow("other separator") << u"20160722;7"_s << false << 0u << 0.0f;
        QTest::newRow("no value") << u"20160722,"_s << false << 0u << 0.0f;
        QTest::newRow("text value") << u"20160722,abc"_s << false << 0u << 0.0f;
        QTest::newRow("trailing text") << u"20160722,12abc"_s << false << 0u << 0.0f;
        QTest::newRow("beyond float") << u"20160722,1e39"_s << false << 0u << 0.0f;
        // Qt's number parsing accepts "inf", so a successful conversion is not enough and the
        // value must be finite too.
        QTest::newRow("infinity") << u"20160722,inf"_s << false << 0u << 0.0f;
    }
    void parseRecordText()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(quint32, date);
        QFETCH(float, value);
        const std::optional<SeriesRecord> record = korvesta::parseRecordText(text);
        QCOMPARE(record.has_value(), valid);
        // A refused text leaves the optional empty, so the comparisons below must not dereference
        // it.
        if (!valid)
            return;
        QCOMPARE(record->date, date);
        QCOMPARE(record->value(), value);
        QCOMPARE(record->bytes(), SeriesRecord::make(date, value).bytes());
    }

    void recordBytes()
    {
        // Two little-endian halves of four bytes: 0x0133a0d2 is the date 20160722, and 0x46631a00
        // holds the float bits of 14534.5.
        QCOMPARE(SeriesRecord::make(20160722, 14534.5f).bytes(), QByteArray::fromHex("d2a03301001a6346"));
    }

    void readSeries()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"1_600000.dat"_s);
        Result<SeriesRead> read = korvesta::readSeries(path);
        QVERIFY(read);
        // A missing file is not an error. Only the exists flag tells it from an empty file, which
        // reads without records as well.
        QVERIFY(!read->exists);

        QVERIFY(test::writeBytes(path, {}));
        read = korvesta::readSeries(path);
        QVERIFY2(read, qPrintable(read.error()));
        QVERIFY(read->exists);
        QVERIFY(read->records.isEmpty());

        const QByteArray two =
            SeriesRecord::make(20160720, 1.5f).bytes() + SeriesRecord::make(20160722, 0.0004f).bytes();
        QVERIFY(test::writeBytes(path, two));
        read = korvesta::readSeries(path);
        QCOMPARE(read->bytes, two);
        QCOMPARE(Text(read->records), u"20160720:1.5 20160722:0.0004"_s);

        // Two records take 16 bytes and "abcd" makes it 20. The whole file is refused, rather than
        // read up to the last full record.
        QVERIFY(test::writeBytes(path, two + "abcd"));
        read = korvesta::readSeries(path);
        QVERIFY(!read);
        // a batch reports many files: the message says which one is left alone, and why
        QCOMPARE(read.error(), QDir::toNativeSeparators(path) + u" 文件长度 20 字节，不是 8 的整数倍"_s);
    }

    void merge_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("merged");
        // True when the date was already stored, whatever its value was.
        QTest::addColumn<bool>("replaced");
        QTest::newRow("empty file") << u""_s << u"20160722:1"_s << u"20160722:1"_s << false;
        QTest::newRow("one record same date")
            << u"20160722:5"_s << u"20160722:1"_s << u"20160722:1"_s << true;
        QTest::newRow("one record earlier")
            << u"20160720:5"_s << u"20160722:1"_s << u"20160720:5 20160722:1"_s << false;
        QTest::newRow("one record later")
            << u"20160725:5"_s << u"20160722:1"_s << u"20160722:1 20160725:5"_s << false;
        QTest::newRow("between two") << u"20160720:5 20160725:6"_s << u"20160722:1"_s
                                     << u"20160720:5 20160722:1 20160725:6"_s << false;
        QTest::newRow("replace among several") << u"20160720:5 20160722:6 20160725:7"_s << u"20160722:1"_s
                                               << u"20160720:5 20160722:1 20160725:7"_s << true;
        // Merging also puts the stored records in date order, not just the new one.
        QTest::newRow("unsorted file") << u"20160725:5 20160720:6"_s << u"20160722:1"_s
                                       << u"20160720:6 20160722:1 20160725:5"_s << false;
        // a date stored twice keeps one record: the imported one, else the first stored one
        QTest::newRow("doubled date imported") << u"20160725:9 20160722:5 20160722:6"_s << u"20160722:1"_s
                                               << u"20160722:1 20160725:9"_s << true;
        QTest::newRow("doubled date not imported") << u"20160725:9 20160722:5 20160722:6"_s << u"20160720:1"_s
                                                   << u"20160720:1 20160722:5 20160725:9"_s << false;
    }
    void merge()
    {
        QFETCH(QString, stored);
        QFETCH(QString, record);
        QFETCH(QString, merged);
        QFETCH(bool, replaced);
        QList<SeriesRecord> records = recordsOf(stored);
        // mergeRecord changes the list in place and returns what it did. The row must hold exactly
        // one record, as only the first is taken.
        const MergeStatus status = mergeRecord(records, recordsOf(record).first());
        QCOMPARE(Text(records), merged);
        QCOMPARE(status, replaced ? MergeStatus::Replaced : MergeStatus::Added);
        QCOMPARE(mergeStatusText(status), replaced ? u"替换原数据"_s : u"新增新数据"_s);
    }

    // The one-pass merge against writing each record on its own: same bytes, same statuses.
    void seriesMergeMatchesOneAtATime_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("imported");
        QTest::newRow("new day appended") << u"20160720:5 20160721:6"_s << u"20160722:1"_s;
        QTest::newRow("same record") << u"20160720:5 20160721:6"_s << u"20160721:6"_s;
        QTest::newRow("rising import into empty") << u""_s << u"20160720:1 20160721:2 20160722:3"_s;
        QTest::newRow("falling import") << u"20160721:6"_s << u"20160725:1 20160722:2 20160720:3 20160721:6"_s;
        QTest::newRow("date imported twice") << u"20160720:5"_s << u"20160722:1 20160722:2 20160722:2 20160720:5"_s;
        // The first record turns 5 into 1 and the second turns it back, so both report a
        // replacement. The bytes end as they began, yet changed() must be true.
        QTest::newRow("back to the stored value") << u"20160720:5"_s << u"20160720:1 20160720:5"_s;
        // The first import changes no value but puts the file in order, so it counts as a change.
        // The second finds nothing left to do and must give no status.
        QTest::newRow("unsorted file, same record") << u"20160725:5 20160720:6"_s << u"20160720:6 20160720:6"_s;
        // The value 6 is already stored, but importing it drops the other record of that date, so
        // the bytes change and a status is due.
        QTest::newRow("doubled date, same record") << u"20160722:5 20160722:6"_s << u"20160722:6"_s;
        QTest::newRow("doubled date elsewhere") << u"20160722:5 20160722:6 20160725:1"_s << u"20160726:1"_s;
        QTest::newRow("into the middle") << u"20160718:1 20160720:2 20160725:3"_s
                                         << u"20160719:4 20160721:5 20160725:3 20160701:6"_s;
    }
    void seriesMergeMatchesOneAtATime()
    {
        QFETCH(QString, stored);
        QFETCH(QString, imported);
        QList<SeriesRecord> oracle = recordsOf(stored);
        // Always holds the bytes as of the last record, so that each step is measured against the
        // one before and not against the original file.
        QByteArray content = encodeSeries(oracle);
        SeriesMerge merge(recordsOf(stored));
        bool anyChange = false; // a file that some record changed is written, even if back as it was
        for (const SeriesRecord& record : recordsOf(imported)) {
            const MergeStatus status = mergeRecord(oracle, record);
            const QByteArray next = encodeSeries(oracle);
            // Whether anything happened is judged by the encoded bytes. An import that leaves them
            // alone must give no status, even though mergeRecord always returns one.
            const std::optional<MergeStatus> expected =
                next == content ? std::nullopt : std::optional(status);
            QCOMPARE(merge.merge(record), expected);
            anyChange = anyChange || next != content;
            content = next;
        }
        QCOMPARE(merge.encode(), content);
        QCOMPARE(merge.changed(), anyChange);
    }

    void seriesMergeMatchesOneAtATimeOnRandomRuns()
    {
        // Few dates and values, so that doubled dates, repeats and disorder all come up.
        QRandomGenerator random(20160722);
        for (int round = 0; round < 400; ++round) {
            const auto some = [&](int count) {
                QList<SeriesRecord> records;
                // In a rising run record i gets a date offset of 2i or 2i+1, so dates never
                // repeat. Otherwise twelve possible dates are drawn at random, which brings
                // repeats and disorder. Offsets such as 0 are no real days, but here dates are
                // only compared as numbers.
                const bool rising = random.bounded(2) == 0;
                for (int i = 0; i < count; ++i)
                    records.append(SeriesRecord::make(rising ? 20160700 + i * 2 + random.bounded(2)
                                                             : 20160700 + random.bounded(12),
                                                      float(random.bounded(3))));
                return records;
            };
            // Zero to seven stored records, so the empty file comes up too; the import below has
            // one to nine.
            QList<SeriesRecord> oracle = some(random.bounded(8));
            QByteArray content = encodeSeries(oracle);
            // Must start from the same records as the oracle, so it is built before the loop
            // changes that list.
            SeriesMerge merge(oracle);
            bool anyChange = false;
            for (const SeriesRecord& record : some(random.bounded(1, 10))) {
                const MergeStatus status = mergeRecord(oracle, record);
                const QByteArray next = encodeSeries(oracle);
                QCOMPARE(merge.merge(record), next == content ? std::nullopt : std::optional(status));
                anyChange = anyChange || next != content;
                content = next;
            }
            QCOMPARE(merge.encode(), content);
            QCOMPARE(merge.changed(), anyChange);
        }
    }

    void sameRecordLeavesBytes()
    {
        // 14534.5 is exact in a float, so reading "14534.500" gives back the very same bits and
        // importing a stored record again leaves the file as it was.
        const QList<SeriesRecord> stored = recordsOf(u"20160720:1.5 20160722:14534.5"_s);
        QList<SeriesRecord> records = stored;
        mergeRecord(records, *korvesta::parseRecordText(u"20160722,14534.500"_s));
        QCOMPARE(encodeSeries(records), encodeSeries(stored));
    }

    void untouchedRecordsKeepBytes()
    {
        // values a text round trip would change: 0.0004 would become 0, 14534.123 become 14534.12
        const QByteArray stored =
            SeriesRecord::make(20160718, 0.0004f).bytes() + SeriesRecord::make(20160719, 14534.123f).bytes();
        QTemporaryDir dir;
        const QString path = dir.filePath(u"0_000001.dat"_s);
        QVERIFY(test::writeBytes(path, stored));
        QList<SeriesRecord> records = korvesta::readSeries(path)->records;
        mergeRecord(records, *korvesta::parseRecordText(u"20160722,1.000"_s));
        // The new date is the latest, so its eight bytes go to the end, and the two stored records
        // before it must match byte for byte.
        QCOMPARE(encodeSeries(records), stored + SeriesRecord::make(20160722, 1.0f).bytes());
    }
};

QTEST_GUILESS_MAIN(TestSeriesFile)
#include "tst_seriesfile.moc"
