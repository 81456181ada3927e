#include "tdx/TaskLog.h"

#include <QTest>

using namespace korvesta;
using namespace Qt::StringLiterals;

namespace {

// The lines of a block as the command line prints them.
QString printed(const TaskBlock& block, TaskKinds kinds, QByteArrayView before = {}, QByteArrayView after = "\n")
{
    QByteArray bytes;
    for (const QByteArray& piece : block.utf8(kinds, before, after))
        bytes += piece;
    return QString::fromUtf8(bytes);
}

} // namespace

// Task lines kept as events and made into text only when shown or printed.
class TestTaskLog : public QObject
{
    Q_OBJECT

private slots:
    void recordLines_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<qint64>("thousandths");
        QTest::addColumn<QString>("line");
        QTest::newRow("added") << int(TaskKind::Added) << 600000u << qint64(14534000)
                               << u"新增新数据:\t600000 \t20160722,14534.000 "_s;
        QTest::newRow("replaced, code padded") << int(TaskKind::Replaced) << 1u << qint64(8500)
                                               << u"替换原数据:\t000001 \t20160722,8.500 "_s;
        QTest::newRow("unchanged, below one") << int(TaskKind::Unchanged) << 920001u << qint64(-5)
                                              << u"原数据存在:\t920001 \t20160722,-0.005 "_s;
        QTest::newRow("zero") << int(TaskKind::Added) << 300322u << qint64(0) << u"新增新数据:\t300322 \t20160722,0.000 "_s;
    }
    void recordLines()
    {
        QFETCH(int, kind);
        QFETCH(quint32, code);
        QFETCH(qint64, thousandths);
        QFETCH(QString, line);
        TaskBlock block;
        block.addRecord(TaskKind(kind), code, 20160722, thousandths);
        QCOMPARE(block.line(0), line);
        QCOMPARE(block.kind(0), TaskKind(kind));
        QCOMPARE(printed(block, TaskKinds::all()), line + u'\n');
    }

    // A value that is no whole number of thousandths shows as threeDecimals shows it.
    void recordValueAsItReads()
    {
        TaskBlock block;
        block.addRecordValue(TaskKind::Added, 600000, 20160722, 1.0005);
        block.addRecordValue(TaskKind::Added, 600000, 20160723, 3.4e38);
        block.addRecordValue(TaskKind::Added, 600000, 20160724, -1e300);
        QCOMPARE(block.line(0), u"新增新数据:\t600000 \t20160722,1.001 "_s);
        QCOMPARE(block.line(2), u"新增新数据:\t600000 \t20160724,-1"_s + QString(300, u'0') + u".000 "_s);
        QCOMPARE(printed(block, TaskKinds::all()), block.lines().join(u'\n') + u'\n');
        QCOMPARE(block.line(1), u"新增新数据:\t600000 \t20160723,340000000000000000000000000000000000000.000 "_s);
    }

    // Texts and records mixed, joined from blocks: each line keeps its text and its kind, and
    // printing picks lines by kind without touching the others.
    void mixedBlocksKeepOrderAndKinds()
    {
        TaskBlock first(TaskKind::Warning, u"网页读取失败 http://127.0.0.1/a 连接被拒绝"_s);
        first.addRecord(TaskKind::Added, 600000, 20160722, 1000);
        TaskBlock second(TaskKind::Failed, u"导入失败 D:\\数据\\日线.txt"_s);
        second.add(TaskKind::Note, u"如存有数据，请点击保存规则"_s);
        second.addRecord(TaskKind::Unchanged, 1, 20160723, 2000);
        first.append(second);
        const QStringList lines{u"网页读取失败 http://127.0.0.1/a 连接被拒绝"_s, u"新增新数据:\t600000 \t20160722,1.000 "_s,
                                u"导入失败 D:\\数据\\日线.txt"_s, u"如存有数据，请点击保存规则"_s,
                                u"原数据存在:\t000001 \t20160723,2.000 "_s};
        QCOMPARE(first.lines(), lines);
        QCOMPARE(second.size(), 3); // the appended block is unchanged
        QCOMPARE(first.count(TaskKind::Added), 1);
        QCOMPARE(first.count(kProblemKinds), 2);
        QCOMPARE(first.lines(TaskKind::Failed), QStringList{lines.at(2)});
        QCOMPARE(printed(first, kProblemKinds, "> ", "\r\n"), u"> "_s + lines.at(0) + u"\r\n> "_s + lines.at(2) + u"\r\n"_s);
        QCOMPARE(printed(first, TaskKinds::all()), lines.join(u'\n') + u'\n');
        QCOMPARE(printed(first, TaskKinds()), QString());

        TaskTally tally;
        tally.add(first);
        tally.add(second);
        QCOMPARE(tally.count(TaskKind::Failed), 2);
        QCOMPARE(tally.failures(), (QStringList{lines.at(2), lines.at(2)}));
    }

    // The log of a history import: large blocks kept as they came, small ones joined, every
    // line found by its number, and pieces of a large block in order.
    void logFindsEveryLine()
    {
        TaskLog log;
        log.append(TaskBlock(TaskKind::Note, u"开始"_s));
        TaskBlock large;
        constexpr qsizetype kRecords = 70000;
        for (qsizetype i = 0; i < kRecords; ++i)
            large.addRecord(TaskKind::Added, quint32(i % 1000), 20160722 + quint32(i / 1000), i);
        log.append(large);
        for (int i = 0; i < 3; ++i)
            log.append(TaskBlock(TaskKind::Failed, u"错误 %1"_s.arg(i)));
        QCOMPARE(log.size(), kRecords + 4);
        QCOMPARE(log.blocks().size(), 3); // the first, the large one, the three small ones together
        QCOMPARE(log.line(0), u"开始"_s);
        QCOMPARE(log.line(1), u"新增新数据:\t000000 \t20160722,0.000 "_s);
        QCOMPARE(log.line(kRecords), u"新增新数据:\t000999 \t20160791,69.999 "_s);
        QCOMPARE(log.line(kRecords + 3), u"错误 2"_s);
        QCOMPARE(log.kind(kRecords + 3), TaskKind::Failed);
        QCOMPARE(log.count(TaskKind::Added), kRecords);

        const QStringList lines = large.lines();
        QCOMPARE(printed(large, TaskKinds::all()), lines.join(u'\n') + u'\n');
        log.clear();
        QCOMPARE(log.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTaskLog)
#include "tst_tasklog.moc"
