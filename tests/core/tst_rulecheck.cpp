/*
 * Checks that checkRule refuses a faulty import rule with the right message and the right field,
 * and hands back a usable rule otherwise. The cases start from a rule that passes against a
 * fixture folder, a two-entry catalogue and a small three-column text, then change what they are
 * about. The table-driven test runs the check once for saving and once for use, because saving
 * refuses more than use does. QTest calls init() before each test function and each data row, so a
 * test may change m_catalogue without affecting the next.
 */
#include "Fixture.h"
#include "RuleCheck.h"

#include <QTest>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

namespace {

// Both lines split at '|' into three cells with indexes 0 to 2, which is where the 2 in the
// expected message 数值序号当前最多设置2 comes from.
const QString kText = u"代码|日期|收盘\r\n600000|2016-07-22|14.53\r\n"_s;

} // namespace

class TestRuleCheck : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void savingAndUsingRefuse_data();
    void savingAndUsingRefuse();
    void lineBreaksComeAsTheyAreRead();
    void theChosenNumberMustBeTheNamedOne();

private:
    std::unique_ptr<Fixture> m_fixture;
    QString m_source;
    QList<DataNumber> m_catalogue;

    // Needs init() to have run, as it takes the source path from m_source. Indexes 0, 1 and 2 pick
    // 600000, 2016-07-22 and 14.53 out of kText; the string index and the time markers stay unset,
    // and some rows below depend on that.
    ImportRule sound() const
    {
        ImportRule rule;
        rule.source = m_source;
        rule.listSeparator = u"\r\n"_s;
        rule.dataSeparator = u"|"_s;
        rule.dataName = u"收盘"_s;
        rule.codeIndex = u"0"_s;
        rule.timeIndex = u"1"_s;
        rule.valueIndex = u"2"_s;
        return rule;
    }
    // The text goes in as a pointer, so a caller can pass nullptr to check a rule without a sample
    // text. The QString behind it must outlive the context.
    RuleCheckContext context(RuleUse use, const QString* text) const
    {
        RuleCheckContext made;
        made.use = use;
        made.tdxFolder = m_fixture->tdx();
        made.catalogue = m_catalogue;
        made.text = text;
        return made;
    }
};

void TestRuleCheck::init()
{
    m_fixture = std::make_unique<Fixture>();
    m_fixture->writeCatalogue({{1, 1, u"收盘"_s}, {2, 0, u"龙虎榜"_s}});
    // Must list the same entries as the catalogue written to disk just above. The cases treat 收盘
    // as series data and 龙虎榜 as string data.
    m_catalogue = {{1, 1, u"收盘"_s}, {2, 0, u"龙虎榜"_s}};
    m_source = m_fixture->writeText(u"data/a.txt"_s, kText);
}

void TestRuleCheck::savingAndUsingRefuse_data()
{
    QTest::addColumn<QString>("field"); // of the sound rule
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("saving"); // the refusal, empty when accepted
    QTest::addColumn<QString>("inUse");
    QTest::addColumn<int>("pointsAt");

    const int value = int(RuleField::ValueIndex);
    const int string = int(RuleField::StringIndex);
    // An empty field name leaves the rule as sound() made it. This row proves the starting rule
    // passes both uses, so a refusal in a later row comes from the one field it changed.
    QTest::newRow("sound") << QString() << QString() << QString() << QString() << int(RuleField::None);
    QTest::newRow("no list separator") << u"list"_s << QString() << u"请设置列表分隔符"_s << u"请设置列表分隔符"_s
                                       << int(RuleField::ListSeparator);
    // Cells counted from 1 would write 0 over every stored value.
    QTest::newRow("value past the sample row")
        << u"value"_s << u"3"_s << u"数值序号当前最多设置2"_s << u"数值序号当前最多设置2"_s << value;
    QTest::newRow("file gone") << u"source"_s << u"gone.txt"_s << u"文件不存在 gone.txt"_s << u"文件不存在 gone.txt"_s
                               << int(RuleField::Source);
    // A stored rule keeps importing: an index box read as its leading number, a text series data
    // does not take.
    QTest::newRow("value not a number") << u"value"_s << u"2x"_s << u"数值序号只能使用数字: 2x"_s << QString() << value;
    QTest::newRow("code not a number") << u"code"_s << u"0abc"_s << u"代码序号只能使用数字: 0abc"_s << QString()
                                       << int(RuleField::CodeIndex);
    QTest::newRow("text on series data")
        << u"string"_s << u"1"_s << u"数据名 收盘 是序列数据，不取字符串序号"_s << QString() << string;
    // Only the name changes, so the rule still has a value index and no string index. The refusal
    // points at the missing string index, not at the name that was edited.
    QTest::newRow("string data without text")
        << u"name"_s << u"龙虎榜"_s << u"数据名 龙虎榜 是字符串数据，请设置字符串序号"_s << QString() << string;
    // sound() sets no time start or end either, so clearing the index leaves the rule without a
    // source for the date.
    QTest::newRow("series data without date") << u"time"_s << QString()
                                              << u"序列数据需要日期，请设置时间序号（或时间起点和时间终点）"_s
                                              << QString() << int(RuleField::TimeIndex);
    QTest::newRow("unknown data name") << u"name"_s << u"日线"_s << u"数据号文件中没有数据名 日线"_s << QString()
                                       << int(RuleField::DataName);
    QTest::newRow("bad encoding") << u"encoding"_s << u"latin1"_s << u"文件编码只能为 GBK、UTF-8 或 自动: latin1"_s
                                  << QString() << int(RuleField::FileEncoding);
}

void TestRuleCheck::savingAndUsingRefuse()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, saving);
    QFETCH(QString, inUse);
    QFETCH(int, pointsAt);

    ImportRule rule = sound();
    // Maps the short names in the data rows to members of ImportRule. A row with a new name needs
    // an entry here: value() would otherwise return a null member pointer, and writing through it
    // is undefined behaviour.
    const QHash<QString, QString ImportRule::*> fields = {
        {u"list"_s, &ImportRule::listSeparator}, {u"value"_s, &ImportRule::valueIndex},
        {u"source"_s, &ImportRule::source},      {u"string"_s, &ImportRule::stringIndex},
        {u"name"_s, &ImportRule::dataName},      {u"time"_s, &ImportRule::timeIndex},
        {u"encoding"_s, &ImportRule::fileEncoding}, {u"code"_s, &ImportRule::codeIndex}};
    if (!field.isEmpty())
        rule.*fields.value(field) = value;

    // An empty refusal means the check must pass. Both uses share pointsAt, so a row cannot expect
    // a different field for each.
    for (const auto& [use, refusal] : {std::pair{RuleUse::Save, saving}, std::pair{RuleUse::Use, inUse}}) {
        const Result<CheckedRule, RuleField> checked = checkRule(rule, context(use, &kText));
        QCOMPARE(checked.ok(), refusal.isEmpty());
        if (!refusal.isEmpty()) {
            QCOMPARE(checked.error(), refusal);
            QCOMPARE(int(checked.errorKind()), pointsAt);
        }
    }
}

void TestRuleCheck::lineBreaksComeAsTheyAreRead()
{
    // Texts are read with CR LF, so a lone LF or CR typed in a separator or marker must be one.
    ImportRule rule = sound();
    rule.listSeparator = u"\n"_s;
    rule.dataSeparator = u"|\r"_s;
    rule.contentStart = u"收盘\n"_s;
    // In use an index is read as its leading number and handed back in plain form, so "0.0"
    // becomes "0".
    rule.codeIndex = u"0.0"_s;
    const Result<CheckedRule, RuleField> checked = checkRule(rule, context(RuleUse::Use, nullptr));
    QVERIFY(checked);
    QCOMPARE(checked->rule.listSeparator, u"\r\n"_s);
    QCOMPARE(checked->rule.dataSeparator, u"|\r\n"_s);
    QCOMPARE(checked->rule.contentStart, u"收盘\r\n"_s);
    QCOMPARE(checked->rule.codeIndex, u"0"_s);
}

void TestRuleCheck::theChosenNumberMustBeTheNamedOne()
{
    // An import finds the number by its name: a name held twice would leave the rule nowhere.
    m_catalogue.append({3, 1, u"收盘"_s});
    // context() takes the catalogue as it stands at the call, so it comes after the append and is
    // called again after removeLast().
    RuleCheckContext saving = context(RuleUse::Save, &kText);
    // Number 3 is an exact choice, yet the check must still refuse it, because number 1 has the
    // same name.
    saving.chosen = m_catalogue.constLast();
    const Result<CheckedRule, RuleField> twice = checkRule(sound(), saving);
    QVERIFY(!twice);
    QCOMPARE(twice.error(), u"数据号文件中有多个数据名 收盘"_s);

    m_catalogue.removeLast();
    saving = context(RuleUse::Save, &kText);
    saving.chosen = m_catalogue.constFirst();
    ImportRule rule = sound();
    rule.dataName.clear(); // the window's rule carries no name: the choice names it
    const Result<CheckedRule, RuleField> chosen = checkRule(rule, saving);
    QVERIFY(chosen);
    QCOMPARE(chosen->rule.dataName, u"收盘"_s);
    QCOMPARE(chosen->number->number, 1);
}

QTEST_GUILESS_MAIN(TestRuleCheck)
#include "tst_rulecheck.moc"
