#include "TestSupport.h"
#include "app/Durability.h"
#include "app/FileLock.h"
#include "tdx/FolderLock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

namespace {

// What a lock file holds: process id, program, host name and id, each on its line. The program
// is this one, as in a lock an earlier run of it left.
QByteArray lockText(qint64 pid, const QString& host, const QByteArray& hostId = {})
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return QByteArray::number(pid) + '\n' + program.toUtf8() + '\n' + host.toUtf8() + '\n' + hostId + '\n';
}

} // namespace

class TestFileLock : public QObject
{
    Q_OBJECT

private slots:
    void leftoverLockIsTakenOverOnlyWhenNoOneHoldsIt_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("takenOver");
        const QString host = QSysInfo::machineHostName();
        const qint64 self = currentProcessId();
        // a run killed right after creating the file
        QTest::newRow("empty") << QByteArray() << true;
        // Wine gives every run the same process id: a killed run's lock names the next one
        QTest::newRow("names this process") << lockText(self, host) << true;
        QTest::newRow("holder gone") << lockText(99999999, host) << true;
        // another machine's processes cannot be asked, so its lock stands
        QTest::newRow("other host") << lockText(self, u"elsewhere.example"_s) << false;
        QTest::newRow("other machine id") << lockText(self, host, "00000000000000000000000000000000") << false;
        QTest::newRow("this machine's id") << lockText(self, u"OTHER-NAME"_s, QSysInfo::machineUniqueId())
                                           << !QSysInfo::machineUniqueId().isEmpty();
    }

    void leftoverLockIsTakenOverOnlyWhenNoOneHoldsIt()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, takenOver);
        QTemporaryDir tdx;
        const QString path = folderLockPath(tdx.path());
        QVERIFY(writeBytes(path, content));
        FolderLock lock(tdx.path());
        QStringList told;
        const Status locked = lock.acquire(500, [&](const QString& message) { told << message; });
        QCOMPARE(locked.ok(), takenOver);
        if (takenOver) {
            QVERIFY(readBytes(path).startsWith(QByteArray::number(currentProcessId()) + '\n'));
        } else {
            QVERIFY2(locked.error().startsWith(u"另一个导入正在进行… 未写入任何文件："_s), qPrintable(locked.error()));
            QCOMPARE(told, QStringList{u"另一个导入正在进行…"_s});
            QCOMPARE(readBytes(path), content);
        }
    }

    void lockHeldInThisProcessIsNotTakenOver()
    {
        // The file names this process, as a leftover under Wine does, but a job of ours holds it.
        QTemporaryDir dir;
        const QString path = dir.filePath(u"korvesta.lock"_s);
        FileLock first(path);
        QVERIFY(first.acquire(0));
        FileLock second(path);
        const Result<void, LockFailure> locked = second.acquire(300);
        QVERIFY(!locked);
        QCOMPARE(locked.errorKind(), LockFailure::Held);
        QVERIFY2(locked.error().contains(u"由进程 "_s + QString::number(currentProcessId())), qPrintable(locked.error()));
        first.release();
        QVERIFY(second.acquire(0));
        QVERIFY(QFile::exists(path));
        second.release();
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestFileLock)
#include "tst_filelock.moc"
