#include "FakeTdxWindows.h"
#include "Fixture.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "Workbench.h"
#include "app/Files.h"
#include "app/Gbk.h"
#include "tdx/FolderLock.h"
#include "tdx/RestorePoint.h"
#include "tdx/SeriesFile.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

// 撤销上次导入: the batch's restore point puts TongDaXin's files back as they were before it.
class TestRestore : public QObject
{
    Q_OBJECT

    std::unique_ptr<Fixture> m_fixture;
    std::unique_ptr<FakeTdxWindows> m_windows;
    ScriptedPrompter m_prompter;
    QString m_seriesFile, m_newFile, m_stringFile;
    QByteArray m_seriesBefore, m_stringBefore;

    void importBatch(Workbench& bench)
    {
        const QString series = m_fixture->writeText(u"data/series.txt"_s,
                                                    u"600000|2016-07-22|14534.5\r\n1|2016-07-22|8.5\r\n"_s);
        const QString strings = m_fixture->writeText(u"data/strings.txt"_s, u"600000|机构买入|7\r\n"_s);
        m_fixture->writeRule(series, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
        m_fixture->writeRule(strings, u"字符串五"_s, u"0"_s, QString(), u"1"_s, u"2"_s);
        m_fixture->writeSourceList({series, strings});
        bench.setTdxWindows(m_windows.get());
        bench.startUp(m_fixture->tdx());
        QVERIFY(!bench.hasRestorePoint());
        bench.sources().setTicked(0, true);
        bench.sources().setTicked(1, true);
        bench.batchImport();
        QCOMPARE(readBytes(m_newFile), SeriesRecord::make(20160722, 8.5f).bytes());
        QVERIFY(readBytes(m_seriesFile) != m_seriesBefore);
        QVERIFY(readBytes(m_stringFile) != m_stringBefore);
    }

private slots:
    void init()
    {
        m_fixture = std::make_unique<Fixture>();
        m_fixture->writeCatalogue({{5, 0, u"字符串五"_s}, {7, 1, u"序列七"_s}});
        m_windows = std::make_unique<FakeTdxWindows>();
        m_prompter = ScriptedPrompter();
        m_seriesFile = m_fixture->signalsDir() + u"/signals_user_7/1_600000.dat"_s;
        m_newFile = m_fixture->signalsDir() + u"/signals_user_7/0_000001.dat"_s;
        m_stringFile = m_fixture->signalsDir() + u"/extern_user.txt"_s;
        m_seriesBefore = SeriesRecord::make(20160721, 1.0f).bytes();
        m_stringBefore = toGbk(u"1|600000|5|旧|1.000\r\n0|000002|9|别的|2.000\r\n"_s);
        QVERIFY(writeBytes(m_seriesFile, m_seriesBefore));
        QVERIFY(writeBytes(m_stringFile, m_stringBefore));
    }
    void cleanup() { m_windows.reset(); }

    void restorePutsTheBatchBack()
    {
        Workbench bench(m_fixture->program(), m_prompter);
        importBatch(bench);
        QVERIFY(bench.hasRestorePoint());
        const QStringList plan = bench.restorePlan().lines();
        QCOMPARE(plan, (QStringList{u"恢复 "_s + QDir::toNativeSeparators(m_stringFile),
                                    u"恢复 "_s + QDir::toNativeSeparators(m_seriesFile),
                                    u"删除 "_s + QDir::toNativeSeparators(m_newFile)}));

        QSignalSpy changed(&bench, &Workbench::restorePointChanged);
        m_prompter.answers = {true};
        QVERIFY(bench.restoreLastImport());
        QVERIFY(m_prompter.questions.last().startsWith(u"是否撤销上次导入\r\n\r\n恢复 "_s));
        QCOMPARE(readBytes(m_seriesFile), m_seriesBefore);
        QCOMPARE(readBytes(m_stringFile), m_stringBefore);
        QVERIFY(!QFile::exists(m_newFile));
        QCOMPARE(bench.taskLog().last(), u"撤销上次导入完成"_s);
        QCOMPARE(changed.size(), 1);
        // done once: the button goes grey and a second restore finds nothing
        QVERIFY(!bench.hasRestorePoint());
        QVERIFY(!bench.restoreLastImport());
        QCOMPARE(m_prompter.messages.last(), u"没有可撤销的导入"_s);
    }

    void restoreWaitsForAnotherRun()
    {
        Workbench bench(m_fixture->program(), m_prompter);
        importBatch(bench);
        const QByteArray after = readBytes(m_seriesFile);
        FolderLock other(m_fixture->tdx());
        QVERIFY(other.acquire(0));
        bench.setLockWaitMs(100);
        m_prompter.answers = {true};
        QVERIFY(!bench.restoreLastImport());
        QCOMPARE(bench.taskLog().at(bench.taskLog().size() - 2), u"另一个导入正在进行…"_s);
        QVERIFY(bench.taskLog().last().startsWith(u"另一个导入正在进行… 未写入任何文件："_s));
        QCOMPARE(readBytes(m_seriesFile), after);
        QVERIFY(QFile::exists(m_newFile));
        QVERIFY(bench.hasRestorePoint()); // still there for a later try
    }

    void declinedRestoreChangesNothing()
    {
        Workbench bench(m_fixture->program(), m_prompter);
        importBatch(bench);
        const QByteArray after = readBytes(m_seriesFile);
        m_prompter.answers = {false};
        QVERIFY(!bench.restoreLastImport());
        QCOMPARE(readBytes(m_seriesFile), after);
        QVERIFY(QFile::exists(m_newFile));
        QVERIFY(bench.hasRestorePoint());
    }

    void recordCannotReachOutsideTheSignalsFolder()
    {
        const QString app = m_fixture->program() + u'/';
        const QString outside = m_fixture->root() + u"/keep.txt"_s;
        QVERIFY(writeBytes(outside, "mine"));
        QVERIFY(
            writeBytes(createdRecordPath(app),
                       toGbk(u"通达信目录=../tdx\r\n../../keep.txt\r\nsignals_user_7/0_000001.dat\r\n"_s)));
        QVERIFY(writeBytes(m_newFile, "new"));
        const RestorePlan plan = readRestorePlan(app, QString());
        QCOMPARE(plan.removals, QStringList{QDir::cleanPath(m_newFile)});
        QCOMPARE(plan.refused, QStringList{u"../../keep.txt"_s});
        QVERIFY(applyRestorePlan(plan, app).ok);
        QCOMPARE(readBytes(outside), QByteArray("mine"));
        QVERIFY(!QFile::exists(m_newFile));
    }
};

QTEST_GUILESS_MAIN(TestRestore)
#include "tst_restore.moc"
