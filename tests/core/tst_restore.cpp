#include "FakeTdxWindows.h"
#include "FileFaults.h"
#include "Fixture.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "Workbench.h"
#include "WorkbenchSupport.h"
#include "app/Durability.h"
#include "app/Files.h"
#include "app/Gbk.h"
#include "tdx/FolderLock.h"
#include "tdx/ImportRun.h"
#include "tdx/RestorePoint.h"
#include "tdx/SeriesFile.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <optional>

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
    QString m_seriesFile, m_newFile, m_stringFile, m_otherFile;
    QByteArray m_seriesBefore, m_stringBefore, m_otherBefore;
    QMap<QString, QByteArray> m_before; // TongDaXin's folder before the first batch

    void importBatch(Workbench& bench)
    {
        QVERIFY(!bench.hasRestorePoint());
        runFirstBatch(bench);
        QCOMPARE(readBytes(m_newFile), SeriesRecord::make(20160722, 8.5f).bytes());
        QVERIFY(readBytes(m_seriesFile) != m_seriesBefore);
        QVERIFY(readBytes(m_stringFile) != m_stringBefore);
    }
    ImportJobResult runFirstBatch(Workbench& bench, bool withStrings = true)
    {
        const QString series = m_fixture->writeText(u"data/series.txt"_s,
                                                    u"600000|2016-07-22|14534.5\r\n1|2016-07-22|8.5\r\n"_s);
        const QString strings = m_fixture->writeText(u"data/strings.txt"_s, u"600000|机构买入|7\r\n"_s);
        m_fixture->writeRule(series, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
        m_fixture->writeRule(strings, u"字符串五"_s, u"0"_s, QString(), u"1"_s, u"2"_s);
        m_fixture->writeSourceList({series, strings});
        bench.setTdxWindows(m_windows.get());
        bench.startUp(m_fixture->tdx());
        bench.sources().setTicked(0, true);
        bench.sources().setTicked(1, withStrings);
        return test::batchImport(bench);
    }

    // A later run's batch, that changes m_otherFile alone.
    ImportJobResult importSecondBatch()
    {
        const QString source = m_fixture->writeText(u"data/second.txt"_s, u"600001|2016-07-23|3\r\n"_s);
        m_fixture->writeRule(source, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
        m_fixture->writeSourceList({source});
        ScriptedPrompter prompter;
        Workbench bench(m_fixture->program(), prompter);
        bench.setTdxWindows(m_windows.get());
        bench.startUp(m_fixture->tdx());
        bench.sources().setTicked(0, true);
        return test::batchImport(bench);
    }
    QMap<QString, QByteArray> tdxFiles() const { return filesBelow(m_fixture->tdx()); }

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
        m_otherFile = m_fixture->signalsDir() + u"/signals_user_7/1_600001.dat"_s;
        m_otherBefore = SeriesRecord::make(20160721, 2.0f).bytes();
        QVERIFY(writeBytes(m_otherFile, m_otherBefore));
        m_before = tdxFiles();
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

    // The next batch's restore point holds that batch alone, even when a backup of the one before
    // cannot be deleted: restoring it must not put back a file that batch never touched.
    void nextRestorePointHoldsTheNextBatchOnly_data()
    {
        QTest::addColumn<bool>("undeletable");
        QTest::newRow("old backups deleted") << false;
        QTest::newRow("an old backup cannot be deleted") << true;
    }
    void nextRestorePointHoldsTheNextBatchOnly()
    {
        QFETCH(bool, undeletable);
        {
            Workbench bench(m_fixture->program(), m_prompter);
            importBatch(bench);
        }
        const QMap<QString, QByteArray> afterFirst = tdxFiles();
        {
            std::optional<InjectedFault> held;
            // the backup of the string data file: series files the batch only added to have none
            if (undeletable)
                held.emplace(FileFault::FailedRemove, 1, u"/extern_user.txt"_s).repeating();
            QVERIFY(importSecondBatch().ok());
            QVERIFY(!held || held->struck());
        }
        Workbench bench(m_fixture->program(), m_prompter);
        QCOMPARE(bench.restorePlan().lines(), QStringList{u"恢复 "_s + QDir::toNativeSeparators(m_otherFile)});
        m_prompter.answers = {true};
        QVERIFY(bench.restoreLastImport());
        QMap<QString, QByteArray> wanted = afterFirst;
        wanted[u"T0002/signals/signals_user_7/1_600001.dat"_s] = m_otherBefore;
        QCOMPARE(tdxFiles(), wanted);
    }

    // A batch that cannot set the last restore point aside writes nothing, and the last one stays whole.
    void batchWritesNothingWithoutItsRestorePoint()
    {
        {
            Workbench bench(m_fixture->program(), m_prompter);
            importBatch(bench);
        }
        const QMap<QString, QByteArray> afterFirst = tdxFiles();
        ImportJobResult second;
        {
            const InjectedFault held(FileFault::FailedMove, 1, u"/bak/signals.kvstage-"_s);
            second = importSecondBatch();
            QVERIFY(held.struck());
        }
        QVERIFY(!second.ok());
        QVERIFY2(!second.sources.first().failures().filter(u"恢复点未能更新"_s).isEmpty(),
                 qPrintable(second.sources.first().failures().join(u'\n')));
        QCOMPARE(tdxFiles(), afterFirst);
        Workbench bench(m_fixture->program(), m_prompter);
        m_prompter.answers = {true};
        QVERIFY(bench.restoreLastImport());
        QCOMPARE(tdxFiles(), m_before);
    }

    // A batch that changes nothing, or whose every write fails, leaves the restore point it found:
    // restore still undoes the batch before.
    void batchThatChangesNothingKeepsTheRestorePoint_data()
    {
        QTest::addColumn<bool>("writeFails");
        QTest::newRow("nothing new") << false;
        QTest::newRow("its write fails") << true;
    }
    void batchThatChangesNothingKeepsTheRestorePoint()
    {
        QFETCH(bool, writeFails);
        Workbench bench(m_fixture->program(), m_prompter);
        importBatch(bench);
        const QMap<QString, QByteArray> afterFirst = tdxFiles();
        if (writeFails) {
            const InjectedFault refused(FileFault::DiskFull, 1, u"T0002/signals/signals_user_7/1_600001.dat"_s);
            QVERIFY(!importSecondBatch().ok());
            QVERIFY(refused.struck());
        } else {
            const ImportJobResult again = test::batchImport(bench);
            QVERIFY(again.ok());
            QCOMPARE(again.sources.size(), 2);
            QCOMPARE(again.sources.at(0).added() + again.sources.at(0).replaced(), 0);
        }
        QCOMPARE(tdxFiles(), afterFirst);
        m_prompter.answers = {true};
        QVERIFY(bench.restoreLastImport());
        QCOMPARE(tdxFiles(), m_before);
    }

    // The question is asked without the lock; under it the restore point is read again, and when
    // a batch ran meanwhile nothing is undone: the old plan would undo half of that batch.
    void restoreUndoesOnlyWhatWasAsked()
    {
        Workbench bench(m_fixture->program(), m_prompter);
        importBatch(bench);
        bool ran = false;
        m_prompter.whileAsking = [&] {
            if (!std::exchange(ran, true))
                QVERIFY(importSecondBatch().ok());
        };
        m_prompter.answers = {true};
        QVERIFY(!bench.restoreLastImport());
        QVERIFY(ran);
        QCOMPARE(bench.taskLog().last(), u"恢复点在询问之后已被另一次导入改变，未撤销任何文件，请再试一次"_s);
        QVERIFY(readBytes(m_otherFile) != m_otherBefore);
        // asked again, the user sees what the batch since left, and that is undone
        m_prompter.whileAsking = {};
        QMap<QString, QByteArray> withoutSecond = tdxFiles();
        withoutSecond[u"T0002/signals/signals_user_7/1_600001.dat"_s] = m_otherBefore;
        m_prompter.answers = {true};
        QVERIFY(bench.restoreLastImport());
        QCOMPARE(m_prompter.questions.last(),
                 u"是否撤销上次导入\r\n\r\n恢复 "_s + QDir::toNativeSeparators(m_otherFile));
        QCOMPARE(tdxFiles(), withoutSecond);
    }

    // A file that cannot be put back is named, and only that file; it keeps what the batch wrote,
    // never what was read of its backup, and the restore point stays for another try.
    void restoreFailureIsToldExactly_data()
    {
        QTest::addColumn<FileFault>("fault");
        QTest::addColumn<QString>("onPath");
        // what it is put back from: its backup, or the file itself when the batch added to it in place
        const QString source = u"signals_user_7/1_600000.dat"_s;
        const QString target = u"T0002/signals/signals_user_7/1_600000.dat"_s;
        QTest::newRow("reading it fails") << FileFault::FailedRead << source;
        QTest::newRow("reading it ends early") << FileFault::ShortRead << source;
        QTest::newRow("staging it fails") << FileFault::ShortWrite << target;
        QTest::newRow("moving it in fails") << FileFault::FailedMove << target;
    }
    void restoreFailureIsToldExactly()
    {
        QFETCH(FileFault, fault);
        QFETCH(QString, onPath);
        Workbench bench(m_fixture->program(), m_prompter);
        importBatch(bench);
        const QByteArray afterFirst = readBytes(m_seriesFile);
        m_prompter.answers = {true};
        {
            const InjectedFault injected(fault, 1, onPath);
            QVERIFY(!bench.restoreLastImport());
            QVERIFY(injected.struck());
        }
        const QStringList lines = bench.taskLog();
        const QString named = QDir::toNativeSeparators(m_seriesFile);
        QCOMPARE(lines.filter(u"恢复失败 "_s + named + u' ').size(), 1);
        QVERIFY2(!lines.contains(u"已恢复 "_s + named), qPrintable(lines.join(u'\n')));
        QVERIFY(lines.contains(u"已恢复 "_s + QDir::toNativeSeparators(m_stringFile)));
        QCOMPARE(lines.last(), u"撤销上次导入未全部完成"_s);
        QCOMPARE(readBytes(m_seriesFile), afterFirst);
        QVERIFY(bench.hasRestorePoint());
        m_prompter.answers = {true};
        QVERIFY(bench.restoreLastImport());
        QCOMPARE(tdxFiles(), m_before);
    }

    // Without its record of created files a restore point cannot be undone whole: nothing is.
    void unreadableRecordUndoesNothing()
    {
        Workbench bench(m_fixture->program(), m_prompter);
        importBatch(bench);
        const QMap<QString, QByteArray> afterFirst = tdxFiles();
        {
            const InjectedFault injected(FileFault::FailedRead, 1, u"created.lst"_s);
            m_prompter.answers = {true};
            QVERIFY(!bench.restoreLastImport());
            QVERIFY(injected.struck());
        }
        QVERIFY(bench.taskLog().last().startsWith(u"读取出错 "_s + QDir::toNativeSeparators(createdRecordPath(m_fixture->program() + u'/'))));
        QCOMPARE(tdxFiles(), afterFirst);
        m_prompter.answers = {true};
        QVERIFY(bench.restoreLastImport());
        QCOMPARE(tdxFiles(), m_before);
    }

    // The record of created files is on disk before they are moved in: a record that cannot be
    // written keeps the files of that source out, and what the batch did change, restore undoes.
    void createdFilesAreOnRecordFirst_data()
    {
        QTest::addColumn<FileFault>("fault");
        QTest::newRow("short write") << FileFault::ShortWrite;
        QTest::newRow("failed flush") << FileFault::FailedFlush;
        QTest::newRow("failed rename") << FileFault::FailedMove;
    }
    void createdFilesAreOnRecordFirst()
    {
        QFETCH(FileFault, fault);
        for (const bool withStrings : {false, true}) {
            init();
            Workbench bench(m_fixture->program(), m_prompter);
            {
                const InjectedFault injected(fault, 1, u"created.lst"_s);
                QVERIFY(!runFirstBatch(bench, withStrings).ok());
                QVERIFY(injected.struck());
            }
            QVERIFY(!bench.taskLog().filter(u"写入失败 "_s).filter(u"created.lst"_s).isEmpty());
            QVERIFY(!QFile::exists(m_newFile));
            QCOMPARE(bench.hasRestorePoint(), withStrings);
            m_prompter.answers = {true};
            QCOMPARE(bench.restoreLastImport(), withStrings);
            QCOMPARE(tdxFiles(), m_before);
        }
    }

    void recordCannotReachOutsideTheSignalsFolder()
    {
        const QString app = m_fixture->program() + u'/';
        const QString outside = m_fixture->root() + u"/keep.txt"_s;
        QVERIFY(writeBytes(outside, "mine"));
        // files added to in place are named with their lengths before and after the batch
        const QStringList refused{u"../../keep.txt"_s, u"../../keep.txt\t2\t4"_s, u"signals_user_7/1_600000.dat\t8"_s,
                                  u"signals_user_7/1_600000.dat\t8\t8"_s};
        QVERIFY(writeBytes(createdRecordPath(app), toGbk(u"通达信目录=../tdx\r\n"_s + refused.join(u"\r\n"_s) +
                                                         u"\r\nsignals_user_7/0_000001.dat\r\n"_s)));
        QVERIFY(writeBytes(m_newFile, "new"));
        const RestorePlan plan = readRestorePlan(app, QString());
        QCOMPARE(plan.removals, QStringList{QDir::cleanPath(m_newFile)});
        QStringList told = plan.refused;
        told.sort();
        QCOMPARE(told, refused);
        QVERIFY(plan.restores.isEmpty());
        QVERIFY(applyRestorePlan(plan, app).ok);
        QCOMPARE(readBytes(outside), QByteArray("mine"));
        QVERIFY(!QFile::exists(m_newFile));
    }

    // A batch that only adds records after each file's last adds them in place: its restore point
    // keeps no copy of the file, only its old length, and restore cuts the file back to it.
    void addedRecordsAreCutBack()
    {
        if (wholeAppendRoom(QFileInfo(m_seriesFile).path(), 0) == 0)
            QSKIP("this file system gets whole files only");
        const std::optional<FileStamp> before = fileStamp(m_seriesFile);
        Workbench bench(m_fixture->program(), m_prompter);
        importBatch(bench);
        QCOMPARE(readBytes(m_seriesFile), m_seriesBefore + SeriesRecord::make(20160722, 14534.5f).bytes());
        QCOMPARE(fileStamp(m_seriesFile)->id, before->id);
        QVERIFY(!QFile::exists(m_fixture->program() + u"/bak/signals/signals_user_7/1_600000.dat"_s));
        m_prompter.answers = {true};
        QVERIFY(bench.restoreLastImport());
        QCOMPARE(tdxFiles(), m_before);
    }

    // A file added to in place is cut back when what lies past its old length can only be what
    // the batch added, or a part of it (a record cut in two). Changed otherwise after the batch,
    // its first bytes are no longer sure to be the old ones: it is named, left as it is, and the
    // restore point stays.
    void changedFileIsCutOnlyBack_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a record cut in two") << u"cut in two"_s;
        QTest::newRow("grown") << u"grown"_s;
        QTest::newRow("shorter than before") << u"shorter"_s;
        QTest::newRow("gone") << u"gone"_s;
    }
    void changedFileIsCutOnlyBack()
    {
        QFETCH(QString, change);
        if (wholeAppendRoom(QFileInfo(m_seriesFile).path(), 0) == 0)
            QSKIP("this file system gets whole files only");
        Workbench bench(m_fixture->program(), m_prompter);
        importBatch(bench);
        QByteArray changed = readBytes(m_seriesFile);
        if (change == u"grown"_s)
            changed += SeriesRecord::make(20160725, 3.0f).bytes();
        else if (change == u"cut in two"_s)
            changed.chop(4);
        else if (change == u"shorter"_s)
            changed.truncate(m_seriesBefore.size() - 4);
        if (change == u"gone"_s)
            QVERIFY(QFile::remove(m_seriesFile));
        else
            QVERIFY(writeBytes(m_seriesFile, changed));
        m_prompter.answers = {true};
        if (change == u"cut in two"_s) {
            QVERIFY(bench.restoreLastImport());
            QCOMPARE(tdxFiles(), m_before);
            return;
        }
        QVERIFY(!bench.restoreLastImport());
        QCOMPARE(bench.taskLog().filter(u"恢复失败 "_s + QDir::toNativeSeparators(m_seriesFile) + u' ').size(), 1);
        QCOMPARE(QFile::exists(m_seriesFile), change != u"gone"_s);
        if (change != u"gone"_s)
            QCOMPARE(readBytes(m_seriesFile), changed);
        QVERIFY(bench.hasRestorePoint());
    }

    // A batch stopped between its record and its additions left the file at its old length:
    // restore finds it as it was and leaves it alone.
    void fileNotYetAddedToIsLeftAlone()
    {
        const QString app = m_fixture->program() + u'/';
        const qint64 length = m_seriesBefore.size();
        QVERIFY(writeCreatedRecord(app, m_fixture->tdx(), {}, {{m_seriesFile, length, length + 8}}));
        const std::optional<FileStamp> before = fileStamp(m_seriesFile);
        const RestorePlan plan = readRestorePlan(app, QString());
        const QString named = QDir::toNativeSeparators(QDir::cleanPath(m_seriesFile));
        QCOMPARE(plan.lines(), QStringList{u"恢复 "_s + named});
        const RestoreOutcome outcome = applyRestorePlan(plan, app);
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.lines, QStringList{u"已恢复 "_s + named});
        QCOMPARE(fileStamp(m_seriesFile), before);
        QVERIFY(!hasRestorePoint(app));
    }
};

QTEST_GUILESS_MAIN(TestRestore)
#include "tst_restore.moc"
