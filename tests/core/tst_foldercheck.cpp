#include "FakeTdxWindows.h"
#include "FileFaults.h"
#include "Fixture.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "Workbench.h"
#include "app/Gbk.h"
#include "tdx/DataCatalogue.h"
#include "tdx/FolderCheck.h"
#include "tdx/FolderLock.h"
#include "tdx/RestorePoint.h"

#include <QDate>
#include <QDir>
#include <QTest>

#include <limits>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(korvesta::test::FileFault)

namespace {

using Files = QMap<QString, QByteArray>; // by path below T0002/signals

QByteArray records(const QList<std::pair<quint32, float>>& list)
{
    QByteArray bytes;
    for (const auto& [date, value] : list)
        bytes += seriesRecordBytes(date, value);
    return bytes;
}

// A series number 1 收盘 with one stock, a string number 2 龙虎榜 with two lines.
QByteArray goodCatalogue()
{
    return catalogueEntryBytes(1, 1, toGbk(u"收盘"_s)) + catalogueEntryBytes(2, 0, toGbk(u"龙虎榜"_s));
}
const QString kSeries = u"signals_user_1/1_600000.dat"_s;
const QString kStrings = u"extern_user.txt"_s;
Files goodFiles()
{
    return {{kSeries, records({{20160720, 1}, {20160722, 2}})},
            {kStrings, "0|000001|2|a|1.000\r\n1|600000|2|b|2.000\r\n"}};
}
Files withFile(const QString& path, const QByteArray& bytes)
{
    Files files = goodFiles();
    files.insert(path, bytes);
    return files;
}

// Daily records from 1 January 1950 on, in date order.
QByteArray dailyRecords(int count)
{
    QByteArray bytes;
    QDate day(1950, 1, 1);
    for (int i = 0; i < count; ++i, day = day.addDays(1))
        bytes += seriesRecordBytes(quint32(day.year() * 10000 + day.month() * 100 + day.day()), 1);
    return bytes;
}

// "kind", or "kind*" when a repair mends it.
QStringList kindsOf(const QList<FolderProblem>& problems)
{
    QStringList kinds;
    for (const FolderProblem& p : problems)
        kinds.append(FolderProblem::kindName(p.kind) + (p.repairable ? u"*"_s : QString()));
    return kinds;
}

} // namespace

// A TongDaXin folder read as TongDaXin reads it, and what a repair mends in it.
class TestFolderCheck : public QObject
{
    Q_OBJECT

    std::unique_ptr<Fixture> m_fixture;

    void writeFolder(const QByteArray& catalogue, const Files& files)
    {
        QVERIFY(writeBytes(catalogueFilePath(m_fixture->tdx()), catalogue));
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY(writeBytes(m_fixture->signalsDir() + u'/' + it.key(), it.value()));
    }
    RepairRequest request() const
    {
        RepairRequest request;
        request.tdxFolder = m_fixture->tdx();
        request.appFolder = m_fixture->program();
        return request;
    }
    QString path(const QString& below) const { return m_fixture->signalsDir() + u'/' + below; }

private slots:
    void init() { m_fixture = std::make_unique<Fixture>(); }

    void problems_data()
    {
        QTest::addColumn<QByteArray>("catalogue");
        QTest::addColumn<Files>("files");
        QTest::addColumn<QStringList>("kinds");
        const QByteArray good = goodCatalogue();
        const QByteArray name47(47, 'n');
        QTest::newRow("clean") << good << goodFiles() << QStringList();

        QTest::newRow("part entry") << good + '\0' << goodFiles() << QStringList{u"catalogueLength"_s};
        QTest::newRow("name of 47 bytes") << good + catalogueEntryBytes(3, 0, name47) << goodFiles() << QStringList();
        QTest::newRow("name without its zero byte")
            << good + catalogueEntryBytes(3, 0, name47 + 'n') << goodFiles() << QStringList{u"nameWithoutEnd"_s};
        QTest::newRow("empty name") << good + catalogueEntryBytes(3, 0, {}) << goodFiles() << QStringList{u"emptyName"_s};
        QTest::newRow("kind 2") << good + catalogueEntryBytes(3, 2, "x") << goodFiles() << QStringList{u"unknownKind"_s};
        QTest::newRow("kind past its first byte")
            << good + catalogueEntryBytes(3, 0x100, "x") << goodFiles() << QStringList{u"unknownKind"_s};
        QTest::newRow("number past 16 bits")
            << good + catalogueEntryBytes(65539, 0, "x") << goodFiles() << QStringList{u"wideNumber"_s};
        QTest::newRow("doubled number")
            << good + catalogueEntryBytes(2, 0, "x") << goodFiles() << QStringList{u"doubledNumber"_s};
        QTest::newRow("doubled name")
            << good + catalogueEntryBytes(3, 0, toGbk(u"收盘"_s)) << goodFiles() << QStringList{u"doubledName"_s};

        QTest::newRow("part record") << good << withFile(kSeries, records({{20160720, 1}}) + "1234")
                                     << QStringList{u"seriesLength"_s};
        QTest::newRow("falling dates") << good << withFile(kSeries, records({{20160722, 2}, {20160720, 1}}))
                                       << QStringList{u"seriesOrder*"_s};
        // a file that is not whole records is not rewritten
        QTest::newRow("falling dates, part record")
            << good << withFile(kSeries, records({{20160722, 2}, {20160720, 1}}) + "12")
            << QStringList{u"seriesLength"_s, u"seriesOrder"_s};
        QTest::newRow("repeated date") << good << withFile(kSeries, records({{20160720, 1}, {20160720, 2}}))
                                       << QStringList{u"seriesRepeat*"_s};
        QTest::newRow("repeated date apart")
            << good << withFile(kSeries, records({{20160720, 1}, {20160722, 2}, {20160720, 3}}))
            << QStringList{u"seriesOrder*"_s, u"seriesRepeat*"_s};
        QTest::newRow("no calendar day") << good << withFile(kSeries, records({{0, 1}, {20160230, 1}}))
                                         << QStringList{u"seriesDate"_s};
        QTest::newRow("not finite")
            << good
            << withFile(kSeries, records({{20160720, std::numeric_limits<float>::quiet_NaN()},
                                          {20160721, std::numeric_limits<float>::infinity()}}))
            << QStringList{u"seriesValue"_s};
        QTest::newRow("30000 points") << good << withFile(kSeries, dailyRecords(30000)) << QStringList();
        QTest::newRow("30001 points") << good << withFile(kSeries, dailyRecords(30001))
                                      << QStringList{u"seriesPoints"_s};

        QTest::newRow("folder without entry")
            << good << withFile(u"signals_user_9/1_600000.dat"_s, records({{20160720, 1}}))
            << QStringList{u"folderWithoutEntry"_s};
        QTest::newRow("folder of a string number")
            << good << withFile(u"signals_user_2/1_600000.dat"_s, records({{20160720, 1}}))
            << QStringList{u"folderWithoutEntry"_s};
        QTest::newRow("series number without folder")
            << good << Files{{kStrings, goodFiles().value(kStrings)}} << QStringList{u"entryWithoutFolder"_s};

        QTest::newRow("line of 254 bytes") << good << withFile(kStrings, "0|000001|2|" + QByteArray(237, 'a') + "|1.000\r\n")
                                           << QStringList();
        QTest::newRow("line of 255 bytes") << good << withFile(kStrings, "0|000001|2|" + QByteArray(238, 'a') + "|1.000\r\n")
                                           << QStringList{u"longStringLine"_s};
        QTest::newRow("code as a shorter number")
            << good << withFile(kStrings, "0|000001|2|a|1.000\r\n0|1|2|b|2.000\r\n")
            << QStringList{u"hiddenStringLine*"_s};
        QTest::newRow("blanks and a sign, as atol reads them")
            << good << withFile(kStrings, "0|000001|2|a|1.000\n 0| +01|02|b|2.000\n")
            << QStringList{u"hiddenStringLine*"_s};
        QTest::newRow("other number or market") << good
                                                << withFile(kStrings, "0|000001|2|a|1.000\r\n0|000001|3|b|2.000\r\n"
                                                                      "1|000001|2|c|3.000\r\n")
                                                << QStringList();
    }
    void problems()
    {
        QFETCH(QByteArray, catalogue);
        QFETCH(Files, files);
        QFETCH(QStringList, kinds);
        writeFolder(catalogue, files);
        const Files before = filesBelow(m_fixture->tdx());
        const FolderCheck check = checkTdxFolder(m_fixture->tdx());
        QVERIFY(check.hasSignals);
        QCOMPARE(kindsOf(check.problems), kinds);
        QCOMPARE(check.clean(), kinds.isEmpty());
        QCOMPARE(filesBelow(m_fixture->tdx()), before); // only read
    }

    // A file that cannot be read whole is a problem of its own, never a file that reads clean.
    void unreadFilesAreProblems_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<FileFault>("fault");
        QTest::newRow("catalogue, read error") << u"datacfg.dat"_s << FileFault::FailedRead;
        QTest::newRow("series file, read error") << kSeries << FileFault::FailedRead;
        QTest::newRow("string data, read error") << kStrings << FileFault::FailedRead;
        QTest::newRow("string data, cut short") << kStrings << FileFault::ShortRead;
    }
    void unreadFilesAreProblems()
    {
        QFETCH(QString, file);
        QFETCH(FileFault, fault);
        writeFolder(goodCatalogue(), goodFiles());
        FolderCheck check;
        {
            const InjectedFault failing(fault, 1, u'/' + file);
            check = checkTdxFolder(m_fixture->tdx());
            QVERIFY(failing.struck());
        }
        QCOMPARE(kindsOf(check.problems), QStringList{u"unreadable"_s});
        QCOMPARE(check.problems.first().path, path(file));
        QVERIFY(!check.clean());
    }

    // The string file read again for its repair, and failing then: said, and the file left.
    void unreadStringFileIsNotRepaired()
    {
        writeFolder(goodCatalogue(), withFile(kStrings, "0|000001|2|a|1.000\r\n0|1|2|b|2.000\r\n"));
        const Files before = filesBelow(m_fixture->root());
        FolderRepair repair;
        {
            const InjectedFault failing(FileFault::FailedRead, 2, u'/' + kStrings);
            repair = repairTdxFolder(request());
            QVERIFY(failing.struck());
        }
        QCOMPARE(repair.failures.size(), 1);
        QVERIFY2(repair.failures.first().startsWith(u"修复失败 "_s + QDir::toNativeSeparators(path(kStrings)) + u' '),
                 qPrintable(repair.failures.first()));
        QVERIFY(repair.repaired.isEmpty());
        QCOMPARE(kindsOf(repair.left.problems), QStringList{u"hiddenStringLine*"_s});
        QCOMPARE(filesBelow(m_fixture->root()), before);
    }

    void linesNameTheFileAndWhatTongDaXinDoes()
    {
        writeFolder(goodCatalogue(), withFile(kStrings, "0|000001|2|a|1.000\r\n0|1|2|b|2.000\r\n"));
        const QStringList lines = checkTdxFolder(m_fixture->tdx()).lines();
        const QString file = QDir::toNativeSeparators(path(kStrings));
        QCOMPARE(lines, (QStringList{u"问题 "_s + file + u"：第 2 行 0|1|2|… 与第 1 行 0|000001|2|… 是同一只股票的同一个数据号。"
                                                         u"通达信只读取第 1 行，这一行不起作用（可自动修复）"_s,
                                     u"检查完成 "_s + QDir::toNativeSeparators(m_fixture->tdx()) +
                                         u"：1 个问题，其中 1 个可自动修复"_s}));

        // a line's own text is quoted as it is, also where it looks like a placeholder
        writeFolder(goodCatalogue(), withFile(kStrings, "0|0|2|a|1.000\r\n0|%1|2|b|2.000\r\n"));
        QVERIFY(checkTdxFolder(m_fixture->tdx()).lines().first().contains(u"：第 2 行 0|%1|2|… 与第 1 行 0|0|2|… 是"_s));

        QDir(m_fixture->signalsDir()).removeRecursively();
        const FolderCheck none = checkTdxFolder(m_fixture->tdx());
        QVERIFY(!none.clean());
        QCOMPARE(none.lines(), (QStringList{u"不是通达信目录 "_s + QDir::toNativeSeparators(m_fixture->tdx()) +
                                            u"：没有 T0002\\signals"_s}));
    }

    void demoFolderChecksClean()
    {
        QVERIFY(QDir().mkpath(m_fixture->tdx()));
        for (const auto& [below, bytes] : filesBelow(QStringLiteral(KORVESTA_DEMO "/tdx")).asKeyValueRange())
            QVERIFY(writeBytes(m_fixture->tdx() + u'/' + below, bytes));
        const FolderCheck check = checkTdxFolder(m_fixture->tdx());
        QVERIFY2(check.clean(), qPrintable(check.lines().join(u'\n')));
    }

    void repairMendsWhatItCanAndRestoreUndoesIt()
    {
        const QString partFile = u"signals_user_1/0_000001.dat"_s;
        Files files = goodFiles();
        // of the doubled 20160720 the first stays, as TongDaXin shows that one
        files.insert(kSeries, records({{20160725, 5}, {20160720, 1}, {20160722, 2}, {20160720, 9}}));
        files.insert(partFile, records({{20160722, 2}, {20160720, 1}}) + "12");
        files.insert(kStrings, "1|600000|2|b|2.000\r\n0|000001|2|a|1.000\n0|1|2|hidden|3.000\r\n"
                               "1|600000|2|hidden too|4.000\r\n0|000002|2|last, no line end|5.000");
        const QByteArray catalogue = goodCatalogue() + catalogueEntryBytes(3, 0, toGbk(u"收盘"_s));
        writeFolder(catalogue, files);
        // a restore point of an earlier batch, which the repair replaces
        QVERIFY(writeBytes(backupTree(m_fixture->program()) + u"/signals_user_1/1_600000.dat"_s, "older"));
        const Files before = filesBelow(m_fixture->signalsDir());

        int replacing = 0;
        RepairRequest counted = request();
        counted.replacing = [&] { ++replacing; };
        const FolderRepair repair = repairTdxFolder(counted);
        QCOMPARE(repair.failures, QStringList());
        QCOMPARE(replacing, 1);
        QCOMPARE(repair.repaired,
                 (QStringList{u"已修复 "_s + QDir::toNativeSeparators(path(kSeries)) +
                                  u"：按日期排序，重复的日期只留第一条，去掉 1 条"_s,
                              u"已修复 "_s + QDir::toNativeSeparators(path(kStrings)) + u"：删除被前面的行遮住的 2 行"_s}));
        QCOMPARE(readBytes(path(kSeries)), records({{20160720, 1}, {20160722, 2}, {20160725, 5}}));
        // every other byte as it was, line ends included
        QCOMPARE(readBytes(path(kStrings)),
                 "1|600000|2|b|2.000\r\n0|000001|2|a|1.000\n0|000002|2|last, no line end|5.000");
        QCOMPARE(readBytes(path(partFile)), files.value(partFile));
        QCOMPARE(readBytes(catalogueFilePath(m_fixture->tdx())), catalogue);
        // what needs the user stays, and is said
        QCOMPARE(kindsOf(repair.left.problems), (QStringList{u"doubledName"_s, u"seriesLength"_s, u"seriesOrder"_s}));
        QVERIFY(!repair.ok());
        QVERIFY(repair.lines().last().endsWith(u"：修复了 2 个文件，撤销上次导入可以恢复原样；3 个问题需要手工处理"_s));

        // The restore point names the folder, so it goes back there whatever folder is set now.
        const RestorePlan plan = readRestorePlan(m_fixture->program(), m_fixture->root());
        QCOMPARE(plan.restores.size(), 2);
        QVERIFY(plan.removals.isEmpty());
        QVERIFY(applyRestorePlan(plan, m_fixture->program()).ok);
        QCOMPARE(filesBelow(m_fixture->signalsDir()), before);
    }

    void nothingToRepairWritesNothing()
    {
        writeFolder(goodCatalogue(), withFile(kSeries, records({{20160722, 2}, {20160720, 1}}) + "12"));
        const QString older = backupTree(m_fixture->program()) + u"/signals_user_1/1_600000.dat"_s;
        QVERIFY(writeBytes(older, "older"));
        const Files before = filesBelow(m_fixture->root());
        const FolderRepair repair = repairTdxFolder(request());
        QVERIFY(repair.repaired.isEmpty());
        QCOMPARE(kindsOf(repair.left.problems), (QStringList{u"seriesLength"_s, u"seriesOrder"_s}));
        // the restore point of the last batch still undoes it
        QCOMPARE(filesBelow(m_fixture->root()), before);
    }

    void repairWaitsForAnotherRun()
    {
        writeFolder(goodCatalogue(), withFile(kSeries, records({{20160722, 2}, {20160720, 1}})));
        FolderLock other(m_fixture->tdx());
        QVERIFY(other.acquire(0));
        const Files before = filesBelow(m_fixture->signalsDir());
        QStringList told;
        RepairRequest waiting = request();
        waiting.lockWaitMs = 50;
        waiting.waiting = [&](const QString& message) { told.append(message); };
        const FolderRepair repair = repairTdxFolder(waiting);
        QCOMPARE(told, QStringList{QString::fromUtf16(kAnotherImportRunning)});
        QCOMPARE(repair.failures.size(), 1);
        QVERIFY(repair.repaired.isEmpty());
        QCOMPARE(kindsOf(repair.left.problems), QStringList{u"seriesOrder*"_s});
        QCOMPARE(filesBelow(m_fixture->signalsDir()), before);
    }

    // The window's command asks before it repairs, and a repair can be undone from the window.
    void windowAsksBeforeRepairing()
    {
        writeFolder(goodCatalogue(), withFile(kSeries, records({{20160722, 2}, {20160720, 1}})));
        ScriptedPrompter prompter;
        FakeTdxWindows windows;
        Workbench bench(m_fixture->program(), prompter);
        bench.setTdxWindows(&windows);
        bench.startUp(m_fixture->tdx());
        const QByteArray unsorted = readBytes(path(kSeries));

        prompter.answers = {false};
        bench.checkAndOfferRepair();
        QCOMPARE(prompter.questions.size(), 1);
        QVERIFY(prompter.questions.last().endsWith(u"是否修复？"_s));
        QCOMPARE(readBytes(path(kSeries)), unsorted);
        QVERIFY(bench.taskLog().last().startsWith(u"检查完成 "_s));
        QVERIFY(!bench.hasRestorePoint());

        prompter.answers = {true};
        bench.checkAndOfferRepair();
        QCOMPARE(readBytes(path(kSeries)), records({{20160720, 1}, {20160722, 2}}));
        QVERIFY(bench.taskLog().last().endsWith(u"；通达信按原样读取全部数据"_s));
        QVERIFY(bench.hasRestorePoint());

        // a clean folder asks nothing
        bench.checkAndOfferRepair();
        QCOMPARE(prompter.questions.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestFolderCheck)
#include "tst_foldercheck.moc"
