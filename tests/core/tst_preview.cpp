/*
 * Checks what the user is shown while setting up a rule: the preview of the sample row with its
 * four labels, the verdicts on the two separators, and the check of an index box. The functions
 * under test take a rule and the source text, and cut the text at the list separator into rows, of
 * which row 1 is the sample. A missing sample row or separator can mean three different things: an
 * error status, a request to fill the box, or no verdict at all. The expected values keep these
 * apart.
 */
#include "extract/Preview.h"

#include "TestSupport.h"

#include <QHash>
#include <QTest>

using namespace korvesta;
using korvesta::test::makeRule;
using namespace Qt::StringLiterals;

namespace korvesta {
// QCOMPARE finds this overload through the argument's namespace, so it has to stand in korvesta
// and not in the unnamed namespace below. QTest::toString allocates the text, and QCOMPARE frees
// it.
char* toString(const SampleLabels& l)
{
    return QTest::toString(u"code=%1 time=%2 string=%3 value=%4"_s.arg(l.code, l.time, l.string, l.value));
}
// The flag is printed too, since two lines with the same text can still differ in it.
char* toString(const StatusLine& s)
{
    return QTest::toString(s.text + (s.ok ? u" (ok)"_s : u" (problem)"_s));
}
} // namespace korvesta

namespace {

// Row 0 is a heading and row 1 the sample, with cells 0 to 3.
const QString kSource = u"a|b\r\n600000|2016-07-22|14534|x"_s;
// Texts no source contains, so a label left alone can be told from one that was emptied or filled.
const SampleLabels kBefore{u"old code"_s, u"old time"_s, u"old string"_s, u"old value"_s};

// Knows a single name; an empty answer means not found.
QString fakeLookup(const QString& name)
{
    return name == u"浦发银行"_s ? u"600000"_s : QString();
}

} // namespace

// These let the types be used as table columns and fetched again. The macro specialises a Qt
// template, so it must stand at global scope.
Q_DECLARE_METATYPE(ImportRule)
Q_DECLARE_METATYPE(SampleLabels)
Q_DECLARE_METATYPE(IndexCheck::Panel)

class TestPreview : public QObject
{
    Q_OBJECT
private slots:
    void preview_data()
    {
        QTest::addColumn<ImportRule>("rule");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("text");
        QTest::addColumn<SampleLabels>("labels");
        const QString cells = u"[0]600000 [1]2016-07-22 [2]14534 [3]x "_s;
        // The value label is the exception: an empty box sets it to 0.00 where the other three
        // keep their old text.
        QTest::newRow("empty boxes keep their labels")
            << makeRule() << kSource << cells
            << SampleLabels{u"600000"_s, u"old time"_s, u"old string"_s, u"0.00"_s};
        // The arguments run code, time, string, value, so string is cell 3 and value cell 2. The
        // date loses its dashes in the label but not in the row text.
        QTest::newRow("every box") << makeRule(u"0"_s, u"1"_s, u"3"_s, u"2"_s) << kSource << cells
                                   << SampleLabels{u"600000"_s, u"20160722"_s, u"x"_s, u"14534"_s};
        // Index 9 is past the four cells. Unlike an empty box, it clears the old label.
        QTest::newRow("indices beyond the row empty the labels")
            << makeRule(u"9"_s, u"9"_s, u"9"_s, u"9"_s) << kSource << cells
            << SampleLabels{u""_s, u""_s, u""_s, u"0.00"_s};
        // Markup is removed for the label and kept in the row text. The lookup does not know this
        // name, so the name itself is shown.
        QTest::newRow("invalid code still shows")
            << makeRule(u"0"_s) << u"h\r\n<b>工商银行</b>|2\r\n"_s << u"[0]<b>工商银行</b> [1]2 "_s
            << SampleLabels{u"工商银行"_s, u"old time"_s, u"old string"_s, u"0.00"_s};
        // The label gets the code that was looked up, while the row text keeps the name.
        QTest::newRow("name looked up")
            << makeRule(u"0"_s) << u"h\r\n浦发银行|2"_s << u"[0]浦发银行 [1]2 "_s
            << SampleLabels{u"600000"_s, u"old time"_s, u"old string"_s, u"0.00"_s};
        QTest::newRow("single line") << makeRule(u"0"_s) << u"600000|2016-07-22"_s << u"序号测试结果"_s
                                     << kBefore;
        // The text ends right after the separator, so row 1 is empty and cannot serve as a sample.
        QTest::newRow("first row only")
            << makeRule(u"0"_s) << u"600000|2016-07-22\r\n"_s << u"序号测试结果"_s << kBefore;
        // Rows 0 and 2 contain the separator, but the sample row does not, and that decides.
        QTest::newRow("sample row without the data separator")
            << makeRule(u"0"_s) << u"a|b\r\n600000,1\r\nc|d"_s << u"序号测试结果"_s << kBefore;
        ImportRule noList = makeRule(u"0"_s);
        noList.listSeparator.clear();
        QTest::newRow("no list separator") << noList << kSource << u"序号测试结果"_s << kBefore;
        ImportRule noData = makeRule(u"0"_s);
        noData.dataSeparator.clear();
        // A cleared separator is not the same as one that is not found: the row becomes one cell,
        // and the code label takes 600000 out of it.
        QTest::newRow("no data separator leaves the row whole")
            << noData << u"h\r\n600000 x"_s << u"[0]600000 x "_s
            << SampleLabels{u"600000"_s, u"old time"_s, u"old string"_s, u"0.00"_s};
    }
    void preview()
    {
        QFETCH(ImportRule, rule);
        QFETCH(QString, source);
        QFETCH(QString, text);
        QFETCH(SampleLabels, labels);
        // A fixed date keeps the results independent of the day the test runs.
        const PreviewResult result = previewFirstRow(rule, source, kBefore, fakeLookup, QDate(2016, 7, 25));
        QCOMPARE(result.text, text);
        QCOMPARE(result.labels, labels);
    }

    void listSeparatorStatus()
    {
        ImportRule rule = makeRule();
        // The slot has the same name and hides the free function, hence the qualified call.
        QCOMPARE(korvesta::listSeparatorStatus(rule, kSource), (StatusLine{u"列表分隔符设置成功"_s, true}));
        QCOMPARE(korvesta::listSeparatorStatus(rule, u"one line"_s), (StatusLine{u"列表分隔符设置错误"_s, false}));
        // Without a list separator there is no verdict, which differs from an error.
        rule.listSeparator.clear();
        QCOMPARE(korvesta::listSeparatorStatus(rule, kSource), std::nullopt);
    }

    void dataSeparatorStatus_data()
    {
        QTest::addColumn<QString>("listSeparator");
        QTest::addColumn<QString>("dataSeparator");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("status"); // empty: left as it is
        QTest::addColumn<bool>("ok");
        QTest::newRow("found in row 1") << u"\r\n"_s << u"|"_s << kSource << u"数据分隔符设置成功"_s << true;
        QTest::newRow("only in row 0")
            << u"\r\n"_s << u"|"_s << u"a|b\r\n600000,1"_s << u"数据分隔符设置错误"_s << false;
        QTest::newRow("only in row 2")
            << u"\r\n"_s << u"|"_s << u"a\r\nb\r\nc|d"_s << u"数据分隔符设置错误"_s << false;
        QTest::newRow("empty") << u"\r\n"_s << u""_s << kSource << u"请设置数据分隔符"_s << false;
        // Without a usable list separator there is no row 1 to look in, so no verdict is expected
        // here or in the next case, and ok is not compared.
        QTest::newRow("no list separator") << u""_s << u"|"_s << kSource << u""_s << false;
        QTest::newRow("list separator not shown") << u";"_s << u"|"_s << kSource << u""_s << false;
    }
    void dataSeparatorStatus()
    {
        QFETCH(QString, listSeparator);
        QFETCH(QString, dataSeparator);
        QFETCH(QString, shown);
        QFETCH(QString, status);
        QFETCH(bool, ok);
        ImportRule rule = makeRule();
        rule.listSeparator = listSeparator;
        rule.dataSeparator = dataSeparator;
        const std::optional<StatusLine> line = korvesta::dataSeparatorStatus(rule, shown);
        if (status.isEmpty())
            QCOMPARE(line, std::nullopt);
        else
            QCOMPARE(line, (StatusLine{status, ok}));
    }

    void indexBox_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<ImportRule>("rule");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<IndexCheck::Panel>("panel");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("status"); // empty: left as it is
        QTest::addColumn<bool>("preview");
        using P = IndexCheck::Panel;
        const ImportRule rule = makeRule();
        const QString ok = u"数据分隔符设置成功"_s;
        // Text that is no number is refused before the separator is judged, so no status comes
        // back although kSource would give a good one.
        QTest::newRow("not a number") << u"时间序号"_s << u"a"_s << rule << kSource << P::Show
                                      << u"时间序号只能使用数字"_s << u""_s << false;
        QTest::newRow("too large") << u"时间序号"_s << u"7"_s << rule << kSource << P::Show
                                   << u"时间序号当前最多设置3"_s << ok << false;
        // The limit follows the sample row: five cells allow 0 to 4, whereas kSource with four
        // stops at 3.
        QTest::newRow("five cells") << u"代码序号"_s << u"5"_s << rule << u"h\r\na|b|c|d|e"_s << P::Show
                                    << u"代码序号当前最多设置4"_s << ok << false;
        QTest::newRow("fits") << u"时间序号"_s << u"1"_s << rule << kSource << P::Hide << u""_s << ok << true;
        QTest::newRow("last cell") << u"数值序号"_s << u"3"_s << rule << kSource << P::Hide << u""_s << ok
                                   << true;
        // When the separator fails, the panel is neither shown nor hidden, even for an empty box.
        QTest::newRow("sample row without the data separator")
            << u"字符串序号"_s << u""_s << rule << u"h\r\nx"_s << P::Unchanged << u""_s
            << u"数据分隔符设置错误"_s << false;
        // An empty box means the field is not used; it passes and still runs the preview.
        QTest::newRow("empty box fits")
            << u"字符串序号"_s << u""_s << rule << kSource << P::Hide << u""_s << ok << true;
        ImportRule noList = rule;
        noList.listSeparator.clear();
        QTest::newRow("no list separator")
            << u"代码序号"_s << u"1"_s << noList << kSource << P::Unchanged << u""_s << u""_s << false;
        QTest::newRow("list separator not shown")
            << u"代码序号"_s << u"1"_s << rule << u"one line"_s << P::Unchanged << u""_s << u""_s << false;
        ImportRule noData = rule;
        noData.dataSeparator.clear();
        QTest::newRow("no data separator") << u"代码序号"_s << u"1"_s << noData << kSource << P::Unchanged
                                           << u""_s << u"请设置数据分隔符"_s << false;
    }
    void indexBox()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(ImportRule, rule);
        QFETCH(QString, shown);
        QFETCH(IndexCheck::Panel, panel);
        QFETCH(QString, message);
        QFETCH(QString, status);
        QFETCH(bool, preview);
        const IndexCheck check = checkIndexBox(box, text, rule, shown);
        QCOMPARE(check.panel, panel);
        QCOMPARE(check.panelMessage, message);
        // Presence is compared first, so a missing status fails here instead of being skipped by
        // the condition below.
        QCOMPARE(check.dataSeparator.has_value(), !status.isEmpty());
        if (check.dataSeparator) {
            QCOMPARE(check.dataSeparator->text, status);
            // The success text is the one status expected with ok set.
            QCOMPARE(check.dataSeparator->ok, status == u"数据分隔符设置成功"_s);
        }
        QCOMPARE(check.runPreview, preview);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPreview)
#include "tst_preview.moc"
