/*
 * Checks the way from a source text to records: the text is split into rows and cells by the
 * rule's separators, code, time, text and value cells are read, and each usable row becomes a
 * record that can be written as a series or a string line. Rows that fail are either counted as
 * unknown codes or named in the data errors, and the tests keep the two apart. Large sources and
 * sources given in pieces must yield exactly what one pass over the whole text yields. Most tests
 * build a rule from four column indexes, in the order code, time, text, value.
 */
#include "extract/Extraction.h"
#include "extract/TextNumber.h"
#include "tdx/RecordLines.h"

#include "TestSupport.h"

#include <QHash>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

using namespace korvesta;
using korvesta::test::makeRule;
using korvesta::test::Xorshift;
using namespace Qt::StringLiterals;

namespace {

// Stands in for the stock list. Two of its answers are no six-digit codes, to show that what the
// list says is checked like a code from the source. A name it does not hold gives a null string.
QString fakeLookup(const QString& name)
{
    static const QHash<QString, QString> stocks{
        {u"浦发银行"_s, u"600000"_s},
        {u"坏代码"_s, u"60000A"_s},
        {u"长代码"_s, u"6000001"_s},
    };
    return stocks.value(name);
}

ExtractionOptions seriesOptions()
{
    ExtractionOptions options;
    options.series = true;
    options.lookup = fakeLookup;
    return options;
}

// The options for string data: the series flag keeps its default, and the data number, 5 unless
// given, ends up as the third field of each line.
ExtractionOptions stringOptions(const QString& dataNumber = u"5"_s)
{
    ExtractionOptions options;
    options.dataNumber = dataNumber;
    options.lookup = fakeLookup;
    return options;
}

// A heading whose code cell names no stock, a full code, and a 1 that must be padded to 000001.
// The last row has no separator behind it and still counts.
const QString kDaily = u"code|date|close\r\n600000|2016-07-22|14534\r\n1|2016-07-22|8.5"_s;

// Everything an extraction gives, field by field, to compare two of them.
QStringList described(const ExtractionResult& result)
{
    // The value is written with 17 significant digits, enough to tell any two doubles apart, so a
    // difference in the last bit shows as a different text.
    QStringList fields;
    for (const ExtractedRecord& record : result.records)
        fields << u"%1 %2 %3 %4 %5"_s.arg(record.code, record.time, record.stringValue)
                      .arg(record.value, 0, 'g', 17)
                      .arg(record.valueCell);
    fields << u"errors: "_s + result.dataErrors.join(u" / "_s);
    fields << u"unknown codes: "_s + QString::number(result.unknownCodes);
    fields << u"labels: %1 %2 %3 %4"_s.arg(result.labels.code, result.labels.time, result.labels.string,
                                            result.labels.value);
    fields << u"series %1, data number %2, error %3"_s.arg(result.series).arg(result.dataNumber, result.error);
    return fields;
}

// The text given to an extractor in pieces of these sizes, the last running to its end.
ExtractionResult extractInPieces(const ImportRule& rule, QStringView source, const ExtractionOptions& options,
                                 const QList<qsizetype>& sizes)
{
    // One extractor takes all the pieces, since it has to remember the unfinished row between two
    // calls.
    RecordExtractor extractor(rule, options);
    QList<ExtractedRecord> records;
    qsizetype at = 0;
    for (const qsizetype size : sizes) {
        // A size that runs past the end is cut to what is left, so further pieces may be empty;
        // the extractor has to cope with those too.
        const QStringView piece = source.sliced(at, std::min(size, source.size() - at));
        at += piece.size();
        // given back as an import gives it back: the next piece's records go into its room
        QList<ExtractedRecord> taken = extractor.add(piece, false);
        // The records are taken over before the list is given back, because the extractor is then
        // free to fill it anew.
        records += taken;
        extractor.recycle(taken);
    }
    // The flag marks the last piece: only now may a row without a separator behind it be closed.
    // The call is made even when no text is left.
    records += extractor.add(source.sliced(at), true);
    ExtractionResult result = extractor.finish();
    // The records were handed out along the way, so they are put into the result here to make it
    // comparable with that of a single pass.
    result.records = records;
    return result;
}

} // namespace

namespace korvesta {
// It stands in the namespace of SampleLabels so that QCOMPARE finds it through its argument and
// prints the four labels when a comparison fails.
char* toString(const SampleLabels& l)
{
    return QTest::toString(u"code=%1 time=%2 string=%3 value=%4"_s.arg(l.code, l.time, l.string, l.value));
}
} // namespace korvesta

Q_DECLARE_METATYPE(ImportRule)
Q_DECLARE_METATYPE(SampleLabels)
Q_DECLARE_METATYPE(ExtractionOptions)

class TestExtract : public QObject
{
    Q_OBJECT
private slots:
    void lines_data()
    {
        QTest::addColumn<ImportRule>("rule");
        QTest::addColumn<ExtractionOptions>("options");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("lines");

        const ImportRule daily = makeRule(u"0"_s, u"1"_s, u""_s, u"2"_s);
        QTest::newRow("series") << daily << seriesOptions() << kDaily
                                << QStringList{u"600000|20160722,14534|"_s, u"000001|20160722,8.5|"_s};
        // A string line holds market, code, data number, text and the value with three decimals.
        // The 1 in the code cell becomes market 0 and code 000001.
        QTest::newRow("string without time")
            << makeRule(u"0"_s, u""_s, u"1"_s, u"2"_s) << stringOptions() << kDaily
            << QStringList{u"1|600000|5|2016-07-22|14534.000"_s, u"0|000001|5|2016-07-22|8.500"_s};
        // With a time column, the date is put directly before the text: 20160722 and 2016-07-22
        // become one field.
        QTest::newRow("string with time")
            << makeRule(u"0"_s, u"1"_s, u"1"_s, u"2"_s) << stringOptions() << kDaily
            << QStringList{u"1|600000|5|201607222016-07-22|14534.000"_s,
                           u"0|000001|5|201607222016-07-22|8.500"_s};
        // A string line cannot be written without its data number, so good rows give no lines.
        QTest::newRow("string without a data number")
            << makeRule(u"0"_s, u"1"_s, u"1"_s, u"2"_s) << ExtractionOptions() << kDaily << QStringList{};

        ImportRule tagged = daily;
        tagged.dataSeparator = u";"_s;
        QTest::newRow("tags in cells")
            << tagged << seriesOptions()
            << u"<td>600000</td>;<td>2016-07-22</td>;<td>14534</td>\r\n"_s
            // the number cleaner cuts at the first tag, so a value cell that opens with one reads 0
            << QStringList{u"600000|20160722,0|"_s};

        // Of seven digits the first is dropped, so 1234567 gives 234567. Zero, a negative number,
        // a fraction and six zeros name no stock, while a code with its exchange behind it does.
        QTest::newRow("codes by number") << daily << seriesOptions()
                                         << u"1234567|20160722|1\r\n0|20160722|2\r\n-5|20160722|3\r\n1.5|"
                                            u"20160722|4\r\n000000|20160722|5\r\n"
                                            u"600000.SH|20160722|6"_s
                                         << QStringList{u"234567|20160722,1|"_s, u"600000|20160722,6|"_s};
        // A name may be written with escapes or inside tags and is still found. Rows 2, 4 and 5
        // drop out: one name is not listed, and the list answers the other two with 60000A and
        // 6000001.
        QTest::newRow("codes by name")
            << daily << seriesOptions()
            << u"浦发银行|20160722|1\r\n工商银行|20160722|2\r\n\\u6d66\\u53d1\\u94f6\\u884c|20160722|3\r\n"
               u"坏代码|20160722|4\r\n长代码|20160722|5\r\n<b>浦发银行</b>|20160722|6"_s
            << QStringList{u"600000|20160722,1|"_s, u"600000|20160722,3|"_s, u"600000|20160722,6|"_s};
        // With no lookup function at all, names are dropped and numeric codes still work; the
        // extractor must not call the empty function.
        ExtractionOptions noLookup = seriesOptions();
        noLookup.lookup = nullptr;
        QTest::newRow("names without a stock list")
            << daily << noLookup << u"浦发银行|20160722|1\r\n600000|20160722|2"_s
            << QStringList{u"600000|20160722,2|"_s};

        ImportRule marked = daily;
        // With the index cleared, the time is cut once out of the whole source and holds for every
        // row. The rows' own second cells, 2016-01-01 and x, are ignored.
        marked.timeIndex.clear();
        marked.timeStart = u"更新日期："_s;
        marked.timeEnd = u"</span>"_s;
        QTest::newRow("time from markers")
            << marked << seriesOptions()
            << u"<span>更新日期：2016-07-22</span>\r\n600000|2016-01-01|1\r\n000001|x|2"_s
            << QStringList{u"600000|20160722,1|"_s, u"000001|20160722,2|"_s};
        marked.timeEnd = u"</b>"_s;
        QTest::newRow("time from markers holding a separator of the line")
            << marked << seriesOptions() << u"<b>更新日期：20160722,99|</b>\r\n600000|x|14.5"_s << QStringList{};
        marked.timeEnd = u"</span>"_s;
        // When the markers are set but not found, the row's date cell is no substitute, and no
        // line is written.
        marked.timeStart = u"截止："_s;
        QTest::newRow("time markers not found")
            << marked << seriesOptions() << u"<span>更新日期：2016-07-22</span>\r\n600000|2016-01-01|1"_s
            << QStringList{};

        // A time of day alone, the year 1960 and an empty cell give no date, so rows 1, 4 and 5
        // are missing. A time of day behind a date is dropped and the date kept.
        QTest::newRow("time forms")
            << daily << seriesOptions()
            << u"600000|15:30|1\r\n600000|20160722|2\r\n600000|2016年7月23日|3\r\n600000|19600101|4\r\n"
               u"600000||5\r\n600000|2016-07-24 15:00:00|6"_s
            << QStringList{u"600000|20160722,2|"_s, u"600000|20160723,3|"_s, u"600000|20160724,6|"_s};
        // A value column the row does not have is written as 0.00, unlike a blank value cell,
        // which gives 0. The record has to remember which of the two it was.
        QTest::newRow("series value beyond the row")
            << makeRule(u"0"_s, u"1"_s, u""_s, u"7"_s) << seriesOptions() << u"600000|20160722|1\r\n"_s
            << QStringList{u"600000|20160722,0.00|"_s};
        QTest::newRow("string value beyond the row")
            << makeRule(u"0"_s, u"1"_s, u"9"_s, u"7"_s) << stringOptions() << u"600000|20160722|1\r\n"_s
            << QStringList{u"1|600000|5|20160722|0.000"_s};
        // Without a code cell there is no record, whereas a missing text or value cell is filled
        // in.
        QTest::newRow("code index beyond the row")
            << makeRule(u"5"_s, u"1"_s, u""_s, u"2"_s) << seriesOptions() << u"600000|20160722|1\r\n"_s
            << QStringList{};
        // The value cell goes through the number cleaner and is then rounded to three decimals:
        // 1.0005 becomes 1.001, and the empty cell 0.000. Escapes in the text cell are decoded.
        QTest::newRow("values cleaned and rounded")
            << makeRule(u"0"_s, u""_s, u"1"_s, u"2"_s) << stringOptions()
            << u"600000|机构买入|1,234.5万\r\n600000|a|-3.2%\r\n600000|b|1.0005\r\n600000|c|\r\n600000|\\u6d66|2"_s
            << QStringList{u"1|600000|5|机构买入|1234.500"_s, u"1|600000|5|a|-3.200"_s,
                           u"1|600000|5|b|1.001"_s, u"1|600000|5|c|0.000"_s, u"1|600000|5|浦|2.000"_s};
        // The market follows from the code. 500000 still goes to 0 and 500001 to 1, which fixes
        // the border between the two; the codes starting with 92, 43, 83 and 87 go to 2, although
        // they are larger than that border.
        QTest::newRow("string markets")
            << makeRule(u"0"_s, u""_s, u""_s, u"1"_s) << stringOptions(u"12"_s)
            << u"000001|1\r\n500000|1\r\n500001|1\r\n900901|1\r\n920001|1\r\n430001|1\r\n830001|1\r\n870001|1"_s
            << QStringList{u"0|000001|12||1.000"_s, u"0|500000|12||1.000"_s, u"1|500001|12||1.000"_s,
                           u"1|900901|12||1.000"_s, u"2|920001|12||1.000"_s, u"2|430001|12||1.000"_s,
                           u"2|830001|12||1.000"_s, u"2|870001|12||1.000"_s};

        // Escapes decode to line ends after the cleaner ran; neither they nor "|" may reach the line.
        ImportRule semicolons = makeRule(u"0"_s, u""_s, u"1"_s, u"2"_s);
        // The cells are split at semicolons here, so that a bar can stand inside a cell and reach
        // the text at all.
        semicolons.dataSeparator = u";"_s;
        // If the decoded line break and the bars got through, the first row would write a second
        // line for 600001. The breaks are dropped and the bars become the full-width U+FF5C, so it
        // stays one field; the decoded tab goes too.
        QTest::newRow("string text cannot break its line")
            << semicolons << stringOptions()
            << u"600000;\\u000d\\u000a1|600001|7|injected|9.000;1\r\n000001;a|b\\u0009c;2"_s
            << QStringList{u"1|600000|5|1\uFF5C600001\uFF5C7\uFF5Cinjected\uFF5C9.000|1.000"_s,
                           u"0|000001|5|a\uFF5Cbc|2.000"_s};
        // The rule splits at CR LF and this text has bare line feeds. Without a single list
        // separator nothing is extracted, not even one long row.
        QTest::newRow("no list separator in the text")
            << daily << seriesOptions() << u"600000|20160722|1\n600000|20160722|2"_s << QStringList{};
        QTest::newRow("rows without the data separator")
            << daily << seriesOptions() << u"600000,20160722,1\r\n000001,20160722,2"_s << QStringList{};
        // Empty cells keep their place, so the code is cell 1, the time cell 3 and the value cell
        // 5. Empty rows are passed over.
        QTest::newRow("empty rows and cells")
            << makeRule(u"1"_s, u"3"_s, u""_s, u"5"_s) << seriesOptions()
            << u"\r\n|600000||20160722||9\r\n\r\n|000001||20160722||8\r\n"_s
            << QStringList{u"600000|20160722,9|"_s, u"000001|20160722,8|"_s};
        ImportRule table = daily;
        table.listSeparator = u"</tr><tr>"_s;
        table.dataSeparator = u"</td><td>"_s;
        QTest::newRow("separators of several characters")
            << table << seriesOptions()
            << u"600000</td><td>20160722</td><td>1</tr><tr>000001</td><td>20160723</td><td>2"_s
            << QStringList{u"600000|20160722,1|"_s, u"000001|20160723,2|"_s};
    }
    void lines()
    {
        QFETCH(ImportRule, rule);
        QFETCH(ExtractionOptions, options);
        QFETCH(QString, source);
        QFETCH(QStringList, lines);
        QCOMPARE(recordLines(extractRecords(rule, source, options)), lines);
    }

    // A large source is read in pieces on several threads; records and labels stay those of one pass.
    void largeSourceAsInOnePass_data()
    {
        QTest::addColumn<QString>("listSeparator");
        QTest::addColumn<QString>("tail");
        QTest::newRow("rows end valid") << u"\r\n"_s << u"600001|20160722|3"_s;
        QTest::newRow("rows end invalid") << u"\r\n"_s << u"600001|20160722|3\r\nx|20160722|4\r\nnote"_s;
        QTest::newRow("separator ends empty") << u"\r\n"_s << u"600001|20160722|3\r\n"_s;
        // "##" may overlap itself ("###"), so the text is not cut
        QTest::newRow("overlapping separator") << u"##"_s << u"600001|20160722|3##x|1|1"_s;
    }
    // Builds 80000 rows with unknown codes and rows without cells mixed in, and works out the
    // lines beside them. The labels are compared with those of the tail alone; a separator is put
    // before it there, because a text without one yields nothing.
    void largeSourceAsInOnePass()
    {
        QFETCH(QString, listSeparator);
        QFETCH(QString, tail);
        ImportRule rule = makeRule(u"0"_s, u"1"_s, u""_s, u"2"_s);
        rule.listSeparator = listSeparator;
        QStringList rows;
        QStringList expected;
        qsizetype unknown = 0;
        for (int i = 0; i < 80000; ++i) {
            const QString code = QString::number(600000 + i % 5000);
            const QString date = QString::number(20100104 + i % 20);
            const QString value = QString::number(i % 1000) + (i % 2 ? u".5"_s : u""_s);
            // The two odd kinds of row must be counted differently: "x" is an unknown code, while
            // "note" has no data separator and leaves no trace in the counts.
            if (i % 7 == 3) {
                rows.append(u"x|"_s + date + u'|' + value);
                ++unknown;
            } else if (i % 11 == 5) {
                rows.append(u"note"_s);
            } else {
                rows.append(code + u'|' + date + u'|' + value);
                expected.append(code + u'|' + date + u',' + value + u'|');
            }
        }
        // The tails are written with CR LF, so the breaks in them have to become the separator
        // under test.
        const QString tailText = QString(tail).replace(u"\r\n"_s, listSeparator);
        const QString source = rows.join(listSeparator) + listSeparator + tailText;
        // Guards the test itself: a shorter source might be read in one go, and the comparison
        // would then show nothing about reading in pieces.
        QVERIFY(source.size() > (1 << 20));
        // Each tail holds exactly one row that yields a line, always this one, whatever follows
        // it.
        expected.append(u"600001|20160722,3|"_s);

        const ExtractionResult result = extractRecords(rule, source, seriesOptions());
        QCOMPARE(recordLines(result), expected);
        QCOMPARE(result.unknownCodes, unknown + tailText.count(u"x|"_s));
        // the labels depend on the last valid row and what follows it
        QCOMPARE(result.labels, extractRecords(rule, listSeparator + tailText, seriesOptions()).labels);
    }

    // Thousands of times, spelled as digits, with dashes and with characters, each met again after
    // all the others: every row keeps its own day however its cell was found again.
    void repeatedTimesKeepTheirDays()
    {
        QStringList rows;
        QStringList expected;
        const QDate first(2001, 1, 1);
        constexpr int kDays = 9000;
        // The second pass goes through the days backwards. The last day is met again at once and
        // the first only after all the others, so cells are found again over short and long
        // distances.
        for (int pass = 0; pass < 2; ++pass) {
            for (int k = 0; k < kDays; ++k) {
                const QDate day = first.addDays(pass == 0 ? k : kDays - 1 - k);
                const QString code = QString::number(600000 + k % 7);
                const QString digits = day.toString(u"yyyyMMdd"_s);
                // Three spellings of one day must all come out as the same eight digits. With 9000
                // days that makes 27000 different cells, each used twice.
                for (const QString& cell : {digits, day.toString(u"yyyy-MM-dd"_s),
                                            day.toString(u"yyyy年M月d日"_s)}) {
                    rows.append(code + u'|' + cell + u"|1"_s);
                    expected.append(code + u'|' + digits + u",1|"_s);
                }
            }
        }
        const QString source = rows.join(u"\r\n"_s);
        QVERIFY(source.size() > (1 << 20)); // read in pieces on the pool
        QCOMPARE(recordLines(extractRecords(makeRule(u"0"_s, u"1"_s, u""_s, u"2"_s), source, seriesOptions())),
                 expected);
    }

    // A source given a piece at a time, cut anywhere, gives what it gives whole: a row cut in two,
    // a separator cut in two, a piece without a separator, a last row without one.
    void piecesGiveTheWholeResult_data()
    {
        QTest::addColumn<ImportRule>("rule");
        QTest::addColumn<ExtractionOptions>("options");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QList<qsizetype>>("sizes"); // besides every cut into two pieces, and pieces of 1 to 7

        const ImportRule daily = makeRule(u"0"_s, u"1"_s, u""_s, u"2"_s);
        // Nearly every outcome of a row in a small text: good rows, a refused date, an unknown
        // name, a value too large for a float, an empty row, a row without cells and an unfinished
        // last one. It has to stay short, because it is cut at each position in turn.
        const QString mixed = u"代码|日期|收盘\r\n600000|2016-07-22|14534\r\n1600000|20160722|2\r\n"
                              u"600000|20161399|3\r\n\r\n浦发银行|20160725|1e39\r\n坏代码|20160726|4\r\n"
                              u"x|1|1\r\nnote\r\n1|2016-07-22|8.5\r\n600000|20160723|"_s;
        QTest::newRow("series rows, refusals, names") << daily << seriesOptions() << mixed << QList<qsizetype>{};
        QTest::newRow("ends with its separator")
            << daily << seriesOptions() << mixed + u"0\r\n"_s << QList<qsizetype>{};
        // the last valid row has no value that fits: the time and value labels stay the row's before
        QTest::newRow("labels of the last rows")
            << makeRule(u"0"_s, u"1"_s, u"1"_s, u"2"_s) << seriesOptions()
            << u"600000|20160721|1\r\n600001|20160722|nan\r\nfoo|1|1"_s << QList<qsizetype>{};

        ImportRule table = makeRule(u"0"_s, u""_s, u"1"_s, u"2"_s);
        table.listSeparator = u"</tr>"_s;
        table.dataSeparator = u"</td>"_s;
        QTest::newRow("string rows, separators of several characters")
            << table << stringOptions()
            << u"600000</td>机构<b>买入</b></td>7</tr>000001</td>卖出</td>1.5</tr></tr>abc</td>x</td>1</tr>"_s
            << QList<qsizetype>{};
        // "##" may overlap itself: "###" ends a row after its first two characters
        ImportRule hashes = daily;
        // Cutting inside a run of these characters is the hard case: a piece may end after the
        // first of three, and the row must still end after the first two.
        hashes.listSeparator = u"##"_s;
        QTest::newRow("separator that overlaps itself")
            << hashes << seriesOptions() << u"600000|20160721|1###600001|20160722|2####600002|20160723|3#"_s
            << QList<qsizetype>{};
        QTest::newRow("no list separator") << daily << seriesOptions() << u"600000|20160721|1"_s
                                           << QList<qsizetype>{};
        QTest::newRow("string data, no list separator")
            << makeRule(u"0"_s, u""_s, u"1"_s, u"2"_s) << stringOptions() << u"600000|a|1"_s << QList<qsizetype>{};

        // pieces large enough to be read on the pool
        QString large;
        // Unknown codes and values past a float are spread over the rows by different steps, 9 and
        // 13, so that counts and errors have to be gathered in the right order across pieces.
        for (int i = 0; i < 60000; ++i)
            large += (i % 9 == 4 ? u"x"_s : QString::number(600000 + i % 5000)) + u'|' +
                     QString::number(20100104 + i % 20) + u'|' + (i % 13 == 6 ? u"1e39"_s : QString::number(i)) +
                     u"\r\n"_s;
        // The text is about 1.3 million characters long. The first size covers most of it, the
        // third is cut to the rest, and the pieces after that are empty.
        QTest::newRow("large") << daily << seriesOptions() << large
                               << QList<qsizetype>{1200001, 1, 900000, 5, 2};
    }
    void piecesGiveTheWholeResult()
    {
        QFETCH(ImportRule, rule);
        QFETCH(ExtractionOptions, options);
        QFETCH(QString, source);
        QFETCH(QList<qsizetype>, sizes);
        const QStringList whole = described(extractRecords(rule, source, options));
        // A source with sizes of its own is run once with them. Cutting the large one at every
        // position would take far too long.
        if (!sizes.isEmpty()) {
            QCOMPARE(described(extractInPieces(rule, source, options, sizes)), whole);
            return;
        }
        // Both ends are included, so an empty first piece and an empty last piece are tried as
        // well.
        for (qsizetype cut = 0; cut <= source.size(); ++cut)
            QCOMPARE(described(extractInPieces(rule, source, options, {cut})), whole);
        // The list holds only whole pieces, and what remains goes into the closing call: ten
        // characters in threes are given as 3, 3, 3 and 1. A size larger than the source gives an
        // empty list.
        for (qsizetype size = 1; size <= 7; ++size)
            QCOMPARE(described(extractInPieces(rule, source, options, QList<qsizetype>(source.size() / size, size))),
                     whole);
    }

    // Cells no record can hold are refused by name instead of being cut into something else.
    void refusedCells_data()
    {
        QTest::addColumn<bool>("series");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("errors");
        // Seven digits carry a market digit before the code; eight are a date or an amount.
        QTest::newRow("codes longer than seven digits")
            << true
            << u"16000000|20160722|1\r\n6e5|20160722|2\r\n<b>12345678</b>|20160722|3\r\n1600000|20160722|4"_s
            << QStringList{u"600000|20160722,4|"_s} << QStringList{u"16000000"_s, u"6e5"_s, u"12345678"_s};
        // 2024-01-02 would be the stock 002024.
        QTest::newRow("dates in the code column")
            << false << u"2024-01-02|x|1\r\n<td>2016/7/22</td>|x|2\r\n2016年7月22日 15:00|x|3\r\n000001|x|4"_s
            << QStringList{u"0|000001|5|x|4.000"_s}
            << QStringList{u"代码为日期 2024-01-02"_s, u"代码为日期 2016/7/22"_s, u"代码为日期 2016年7月22日 15:00"_s};
        // 2016 is a leap year, so 29 February passes and 30 February does not. The errors give
        // code and cell, and an empty cell is reported with a text of its own.
        QTest::newRow("no calendar day")
            << true << u"600000|99999999|1\r\n600000|20161399|2\r\n600000|20160230|3\r\n600000||4\r\n600000|20160229|5"_s
            << QStringList{u"600000|20160229,5|"_s}
            << QStringList{u"600000 99999999"_s, u"600000 20161399"_s, u"600000 20160230"_s, u"600000 无日期"_s};
        QTest::newRow("dropped dates are named")
            << true << u"600000|15:30|1\r\n600000|19600101|2\r\n600000|yesterday|3"_s << QStringList{}
            << QStringList{u"600000 15:30"_s, u"600000 19600101"_s, u"600000 yesterday"_s};
        // 3.4e38 still fits a float and 1e39 does not. Not-a-number, infinity, 400 digits and bare
        // dashes are refused too, each reported as it stands in the cell, while the other rows go
        // on.
        QTest::newRow("values past a float")
            << true
            << u"600000|20160722|1e39\r\n600000|20160723|3.4e38\r\n600000|20160724|nan\r\n600000|20160725|-INF\r\n"
               u"600000|20160726|"_s + QString(400, u'9') + u"\r\n600000|20160727|--\r\n600000|20160728|2.5E-3"_s
            << QStringList{u"600000|20160723,3.4E+38|"_s, u"600000|20160728,0.0025|"_s}
            << QStringList{u"1e39"_s, u"nan"_s, u"-INF"_s, QString(400, u'9'), u"--"_s};
        // A cell without a number is no 0; a blank one still is.
        QTest::newRow("values without a number")
            << true << u"600000|20160722|停牌\r\n600000|20160723| -- \r\n600000|20160724|.\r\n600000|20160725| \r\n"
                       u"600000|20160726|<td>7</td>\r\n600000|20160727|\u3000"_s
            << QStringList{u"600000|20160725,0|"_s, u"600000|20160726,0|"_s, u"600000|20160727,0|"_s}
            << QStringList{u"停牌"_s, u"--"_s, u"."_s};
        // Whatever follows the first number is ignored: a rank in brackets, a percent sign or a
        // unit. The two other minus signs count as a hyphen does.
        QTest::newRow("values are the first number")
            << true << u"600000|20160722|1.5 (3)\r\n600000|20160723|-1.2%（排名3）\r\n600000|20160724|\u22121.5\r\n"
                       u"600000|20160725|\uFF0D2.25\r\n600000|20160726|1,234.5万"_s
            << QStringList{u"600000|20160722,1.5|"_s, u"600000|20160723,-1.2|"_s, u"600000|20160724,-1.5|"_s,
                           u"600000|20160725,-2.25|"_s, u"600000|20160726,1234.5|"_s}
            << QStringList{};
        QTest::newRow("string values too")
            << false << u"600000|20160722|1e39\r\n600000|20160723|7"_s
            << QStringList{u"1|600000|5|20160723|7.000"_s} << QStringList{u"1e39"_s};
    }
    void refusedCells()
    {
        QFETCH(bool, series);
        QFETCH(QString, source);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, errors);
        // The second column is the time for series data and the text for string data, so the same
        // kind of source serves both.
        const ImportRule rule = series ? makeRule(u"0"_s, u"1"_s, u""_s, u"2"_s) : makeRule(u"0"_s, u""_s, u"1"_s, u"2"_s);
        const ExtractionResult result = extractRecords(rule, source, series ? seriesOptions() : stringOptions());
        QCOMPARE(recordLines(result), lines);
        QCOMPARE(result.dataErrors, errors);
    }

    // A plain number is read in one pass; its value must still be the one its fifteen-digit text
    // reads as, bit for bit (-0 as 0), however many digits it has and wherever its point stands.
    void plainValuesReadAsTheirText()
    {
        // Works out the expected value the long way: read the cell, refuse it beyond the range of
        // a float, write it as text and read that text again. The function under test may be
        // quicker but must not differ from this.
        const auto shown = [](const QString& cell) -> std::optional<double> {
            const std::optional<double> read = parseDouble(cell);
            if (!read || std::fabs(*read) > double(std::numeric_limits<float>::max()))
                return std::nullopt;
            return parseDouble(numberText(*read)).value_or(*read);
        };
        QStringList cells{u"0"_s, u"-0"_s, u"-0.000"_s, u"007"_s, u"0.1"_s, u"14534.12"_s, u"123456789012345"_s,
                          u"1234567890123456"_s, u"0.30000000000000004"_s, u"99999999999999.99"_s,
                          u"340282346638528859811704183484516925440"_s, u"340282356779733661637539395458142568448"_s,
                          u"0."_s + QString(320, u'0') + u'1', u"0."_s + QString(306, u'0') + u"22250738585072"_s};
        // near the smallest normal double, where fifteen digits no longer pin a value
        for (int zeros = 305; zeros < 312; ++zeros)
            cells << u"0."_s + QString(zeros, u'0') + u"123456789012345"_s << u"-0."_s + QString(zeros, u'0') + u"987654321098765"_s;
        Xorshift next(88172645463325252ULL); // the same cells on every run
        for (int i = 0; i < 20000; ++i) {
            QString cell = next() % 4 == 0 ? u"-"_s : QString();
            // Up to 19 digits before the point and 11 behind it, well past the fifteen that the
            // text keeps, so many cells have to be rounded.
            const int whole = int(next() % 19) + 1;
            for (int k = 0; k < whole; ++k)
                cell += QChar(u'0' + int(next() % (k == 0 && next() % 3 == 0 ? 1 : 10)));
            if (const int decimals = int(next() % 12); decimals > 0) {
                cell += u'.';
                for (int k = 0; k < decimals; ++k)
                    cell += QChar(u'0' + int(next() % 10));
            }
            cells.append(cell);
        }
        for (const QString& cell : std::as_const(cells)) {
            const std::optional<double> read = readValueCell(cell);
            const std::optional<double> expected = shown(cell);
            // First both ways must agree on whether the cell is a number at all; only then is
            // there a value to compare.
            QVERIFY2(read.has_value() == expected.has_value(), qPrintable(cell));
            // The bytes are compared because == takes -0 and 0 for equal and would let a wrong
            // sign through.
            if (read)
                QVERIFY2(std::memcmp(&*read, &*expected, sizeof(double)) == 0, qPrintable(cell));
        }
    }

    // Rows dropped because their code cell names no stock are counted, for the import's summary.
    void unknownCodesAreCounted_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<qsizetype>("unknown");
        QTest::addColumn<qsizetype>("records");
        // A heading is counted like any other row whose code cell names no stock, so a summary for
        // such a source shows one unknown code.
        QTest::newRow("header line") << u"代码|日期|收盘\r\n600000|20160722|1"_s << qsizetype(1) << qsizetype(1);
        QTest::newRow("name not listed, listed name")
            << u"平安银行|20160722|1\r\n浦发银行|20160722|2"_s << qsizetype(1) << qsizetype(1);
        // An empty and a blank code cell both count, since the rows do have cells.
        QTest::newRow("empty code cell, no code cell")
            << u"|20160722|1\r\n  |20160722|2\r\n600000|20160722|3"_s << qsizetype(2) << qsizetype(1);
        // a row without the data separator is no row of cells, a long number a data error
        QTest::newRow("not counted") << u"\r\nnote\r\n16000000|20160722|1"_s << qsizetype(0) << qsizetype(0);
    }
    void unknownCodesAreCounted()
    {
        QFETCH(QString, source);
        QFETCH(qsizetype, unknown);
        QFETCH(qsizetype, records);
        const ExtractionResult result = extractRecords(makeRule(u"0"_s, u"1"_s, u""_s, u"2"_s), source, seriesOptions());
        QCOMPARE(result.unknownCodes, unknown);
        QCOMPARE(result.records.size(), records);
    }

    void shortDatesTakeTheRunsDay()
    {
        ExtractionOptions options = seriesOptions();
        // The day is set here because dates without a year take theirs from it; with the real date
        // the expected lines would change every year.
        options.today = QDate(2017, 1, 5);
        const QString source = u"600000|01-04|1\r\n600000|12/30|2\r\n600000|2016-11|3\r\n"
                               u"600000|\u300020161128\u3000|4\r\n600000|16-11-27|5"_s;
        // With 2017-01-05 as today, 12/30 becomes 20171230, a day still to come. 2016-11 means the
        // first of that month, and full-width blanks around a date are dropped. A two-digit year
        // is refused by name.
        const ExtractionResult result = extractRecords(makeRule(u"0"_s, u"1"_s, u""_s, u"2"_s), source, options);
        // the day the year comes from is the run's, not the month's last occurrence
        QCOMPARE(recordLines(result), (QStringList{u"600000|20170104,1|"_s, u"600000|20171230,2|"_s,
                                                   u"600000|20161101,3|"_s, u"600000|20161128,4|"_s}));
        QCOMPARE(result.dataErrors, QStringList{u"600000 16-11-27"_s});
    }

    void recordFields()
    {
        // The rule has a time column and no text column, so one record can be written in both
        // forms, and in the string line the date alone fills the text field.
        const ExtractionResult result =
            extractRecords(makeRule(u"0"_s, u"1"_s, u""_s, u"2"_s), kDaily, stringOptions());
        QCOMPARE(result.records.size(), 2);
        const ExtractedRecord& r = result.records.first();
        QCOMPARE(r.code, u"600000"_s);
        QCOMPARE(r.time, u"20160722"_s);
        QCOMPARE(r.value, 14534.0);
        // True because the row has a cell in the value column; this tells a given value from one
        // that is missing.
        QVERIFY(r.valueCell);
        QCOMPARE(result.dataNumber, u"5"_s);
        QCOMPARE(seriesLine(r), u"600000|20160722,14534|"_s);
        QCOMPARE(stringLine(r, result.dataNumber), u"1|600000|5|20160722|14534.000"_s);
    }

    void loadingSourceLooksAtSixRows_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<int>("count");
        QTest::newRow("loading") << u""_s << true << 6;
        // The limit counts rows, not records: the heading is one of the six, so five records are
        // left.
        QTest::newRow("loading, header row counts") << u"code|date|close\r\n"_s << true << 5;
        QTest::newRow("button") << u""_s << false << 100;
    }
    void loadingSourceLooksAtSixRows()
    {
        QFETCH(QString, header);
        QFETCH(bool, loading);
        QFETCH(int, count);
        QStringList rows;
        for (int i = 1; i <= 100; ++i)
            rows.append(QString::number(600000 + i) + u"|20160722|"_s + QString::number(i));
        ExtractionOptions options = seriesOptions();
        // This flag is the only difference between the cases: set, the extraction stops after the
        // first six rows; not set, it takes all 100.
        options.loadingSource = loading;
        const ExtractionResult result =
            extractRecords(makeRule(u"0"_s, u"1"_s, u""_s, u"2"_s), header + rows.join(u"\r\n"_s), options);
        QCOMPARE(result.records.size(), count);
    }

    void labels_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<SampleLabels>("labels");
        // The labels show the last row. The text label is the raw cell, since text and time use
        // the same column here, while the time label is the date as read.
        QTest::newRow("last row valid")
            << kDaily << SampleLabels{u"000001"_s, u"20160722"_s, u"2016-07-22"_s, u"8.5"_s};
        // the code label follows every row with the data separator, the others only valid rows
        QTest::newRow("invalid last row") << kDaily + u"\r\nfoo|2017-01-01|9\r\nno separator"_s
                                          << SampleLabels{u""_s, u"20160722"_s, u"2016-07-22"_s, u"8.5"_s};
        // A bare time of day is read as a time on 1899-12-30. That day is not written as a record,
        // but the labels still show what the cell was read as.
        QTest::newRow("row without a line still shows")
            << u"600000|15:30|7\r\n"_s << SampleLabels{u"600000"_s, u"18991230"_s, u"15:30"_s, u"7"_s};
        QTest::newRow("nothing usable") << u"a\r\nb"_s << SampleLabels{};
    }
    void labels()
    {
        QFETCH(QString, source);
        QFETCH(SampleLabels, labels);
        const ExtractionResult result =
            extractRecords(makeRule(u"0"_s, u"1"_s, u"1"_s, u"2"_s), source, seriesOptions());
        QCOMPARE(result.labels, labels);
    }

    void codeCells_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("short number") << u"1"_s << u"000001"_s << true << QString();
        // The first of seven digits is taken for a market digit and dropped, whatever it is; the
        // next row does the same with a zero.
        QTest::newRow("market digit before the code") << u"1000001"_s << u"000001"_s << true << QString();
        QTest::newRow("seven digits, leading zero") << u"0600000"_s << u"600000"_s << true << QString();
        // Eight digits and an exponent are refused by name, whereas other unusable cells below
        // have an empty refusal. That decides whether a row ends up in the data errors or among
        // the unknown codes.
        QTest::newRow("eight digits") << u"20160722"_s << u"20160722"_s << false << u"20160722"_s;
        QTest::newRow("exponent") << u"6E5"_s << u"6E5"_s << false << u"6E5"_s;
        QTest::newRow("SH before") << u"SH600000"_s << u"600000"_s << true << QString();
        QTest::newRow("sz before") << u"sz000001"_s << u"000001"_s << true << QString();
        QTest::newRow("Bj before, in a tag") << u"<td>Bj430047</td>"_s << u"430047"_s << true << QString();
        QTest::newRow(".SH after") << u"600000.SH"_s << u"600000"_s << true << QString();
        QTest::newRow(".sz after") << u"000001.sz"_s << u"000001"_s << true << QString();
        QTest::newRow(".BJ after") << u"430047.BJ"_s << u"430047"_s << true << QString();
        QTest::newRow(".XSHG after") << u"600000.XSHG"_s << u"600000"_s << true << QString();
        QTest::newRow(".xshe after") << u" 000001.xshe "_s << u"000001"_s << true << QString();
        // An exchange mark counts only beside exactly six digits. Here the cell is treated as a
        // name that is not listed and shown as it is.
        QTest::newRow("mark beside five digits") << u"SH60000"_s << u"SH60000"_s << false << QString();
        QTest::newRow("date") << u"2024-01-02"_s << u"2024-01-02"_s << false << u"代码为日期 2024-01-02"_s;
        // A number below six places is padded with zeros by its text, so 1.5 becomes six
        // characters long and still fails as a code because of the point. Zero and negative
        // numbers are not padded.
        QTest::newRow("fraction") << u"1.5"_s << u"0001.5"_s << false << QString();
        QTest::newRow("zero stays raw") << u"0"_s << u"0"_s << false << QString();
        QTest::newRow("negative stays raw") << u"-5"_s << u"-5"_s << false << QString();
        QTest::newRow("listed name") << u" 浦发银行 "_s << u"600000"_s << true << QString();
        QTest::newRow("unlisted name shows cleaned") << u"<b>工商'银行</b>"_s << u"工商银行"_s << false << QString();
        // The list answers this name with 60000A. That answer is thrown away and the name itself
        // is shown.
        QTest::newRow("list answer not six digits") << u"坏代码"_s << u"坏代码"_s << false << QString();
    }
    void codeCells()
    {
        QFETCH(QString, cell);
        QFETCH(QString, code);
        QFETCH(bool, valid);
        QFETCH(QString, refusal);
        // The code is filled in even when it is not valid, because the labels show it; callers
        // have to ask isValidCode before using it.
        const CodeCell read = readCodeCell(cell, fakeLookup);
        QCOMPARE(read.code, code);
        QCOMPARE(isValidCode(read.code), valid);
        QCOMPARE(read.refusal, refusal);
    }

    // Full-width and Arabic digits are digits to Unicode too, so a check with QChar::isDigit would
    // accept them. Six zeros are refused although their form is right.
    void validCodeNeedsAsciiDigits()
    {
        QVERIFY(isValidCode(u"600000"));
        QVERIFY(!isValidCode(u"000000"));
        QVERIFY(!isValidCode(u"60000"));
        QVERIFY(!isValidCode(u"６００００0"));
        QVERIFY(!isValidCode(u"6 0000"));
        QVERIFY(!isValidCode(u"60000\u0661"));
    }
};

QTEST_GUILESS_MAIN(TestExtract)
#include "tst_extract.moc"
