/*
 * Checks that a batch of file writes reaches its targets only at the commit, and that one bad
 * target does not stop the others. Tests stage whole files, copies, links and appends in a
 * temporary folder, then look at the bytes on disk and at the folder listing, so a stray staging
 * file shows up as well as wrong content. An error found while staging is returned at once and
 * keeps that target out of the batch; one found later comes back from the commit with its path and
 * reason. A slot ending in _data fills the table for the slot of the same name.
 */
#include "app/BatchWriter.h"

#include "FileFaults.h"
#include "TestSupport.h"
#include "app/Files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

class TestBatchWriter : public QObject
{
    Q_OBJECT

    // Everything in the folder tree, so a leftover temporary shows up.
    static QStringList Entries(const QString& folder)
    {
        // Names are relative to the folder asked about, so a file one level down reads as
        // taken/inner.txt. Hidden entries are included, or a leftover with a leading dot would go
        // unseen on Unix.
        QStringList names;
        const QDir dir(folder);
        for (const QString& name :
             dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
            names.append(name);
            if (QFileInfo(dir.filePath(name)).isDir())
                for (const QString& inner : Entries(dir.filePath(name)))
                    names.append(name + u'/' + inner);
        }
        return names;
    }

private slots:
    void replacesManyAndCreatesNew()
    {
        QTemporaryDir dir;
        QStringList expected;
        BatchWriter writer;
        for (int i = 0; i < 200; ++i) {
            const QString name = u"f%1.dat"_s.arg(i);
            // Even numbers get a file to replace and odd ones do not, so one batch covers 100
            // replacements and 100 creations. The old content is the longer one: new bytes written
            // over it without cutting the file would leave a visible tail.
            if (i % 2 == 0)
                QVERIFY(writeBytes(dir.filePath(name), "old content that is longer than the new"));
            const Status staged = writer.stage(dir.filePath(name), "new " + QByteArray::number(i));
            QVERIFY2(staged, qPrintable(staged.error()));
            expected.append(name);
        }
        // Nothing lands before the commit.
        QCOMPARE(readBytes(dir.filePath(u"f0.dat"_s)), QByteArray("old content that is longer than the new"));
        QVERIFY(!QFileInfo::exists(dir.filePath(u"f1.dat"_s)));

        QVERIFY(writer.commit().isEmpty());
        // A commit also empties the writer, which can then be used for another batch, as
        // linkSharesTheOldFile does.
        QVERIFY(writer.isEmpty());
        for (int i = 0; i < 200; ++i)
            QCOMPARE(readBytes(dir.filePath(u"f%1.dat"_s.arg(i))), "new " + QByteArray::number(i));
        // The names were added in number order, f2.dat before f10.dat, while a listing by name may
        // put f10.dat first. Both lists are brought into plain string order so that only a missing
        // or an extra entry can make them differ.
        expected.sort();
        QStringList entries = Entries(dir.path());
        entries.sort();
        QCOMPARE(entries, expected);
    }

    void laterStageOfSameTargetWins()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"a.dat"_s);
        BatchWriter writer;
        QVERIFY(writer.stage(path, "first"));
        // One path ends with one result: "second" is on disk, the commit reports no failure, and
        // the listing shows that nothing staged for "first" was left behind.
        QVERIFY(writer.stage(path, "second"));
        QVERIFY(writer.commit().isEmpty());
        QCOMPARE(readBytes(path), QByteArray("second"));
        QCOMPARE(Entries(dir.path()), QStringList{u"a.dat"_s});
    }

    void missingFolderFailsAloneAtStage()
    {
        QTemporaryDir dir;
        BatchWriter writer;
        // The target's folder must exist when staging; it is not created. The refused target must
        // also stay out of the batch, or the commit below would report it although only b.dat was
        // accepted.
        const Status staged = writer.stage(dir.filePath(u"missing/a.dat"_s), "x");
        QVERIFY(!staged);
        QVERIFY(!staged.error().isEmpty());
        QVERIFY(writer.isEmpty());
        QVERIFY(writer.stage(dir.filePath(u"b.dat"_s), "b"));
        QVERIFY(writer.commit().isEmpty());
        QCOMPARE(readBytes(dir.filePath(u"b.dat"_s)), QByteArray("b"));
        QCOMPARE(Entries(dir.path()), QStringList{u"b.dat"_s});
    }

    void folderTargetFailsAtCommitOthersLand()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u"taken"_s));
        // The file inside shows that the commit neither replaces the folder nor empties it.
        QVERIFY(writeBytes(dir.filePath(u"taken/inner.txt"_s), "keep"));
        BatchWriter writer;
        QVERIFY(writer.stage(dir.filePath(u"a.dat"_s), "a"));
        // Staging accepts a path where a folder stands; the clash comes out only when the commit
        // tries to put the file there.
        QVERIFY(writer.stage(dir.filePath(u"taken"_s), "not a folder"));
        // The failing target lies between two good ones. Whether a commit walked the batch
        // forwards or backwards, stopping at the failure would leave a.dat or c.dat unwritten.
        QVERIFY(writer.stage(dir.filePath(u"c.dat"_s), "c"));

        const QList<BatchWriter::Failure> failures = writer.commit();
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.first().path, dir.filePath(u"taken"_s));
        QVERIFY(!failures.first().reason.isEmpty());
        QCOMPARE(readBytes(dir.filePath(u"a.dat"_s)), QByteArray("a"));
        QCOMPARE(readBytes(dir.filePath(u"c.dat"_s)), QByteArray("c"));
        QCOMPARE(readBytes(dir.filePath(u"taken/inner.txt"_s)), QByteArray("keep"));
        QStringList entries = Entries(dir.path());
        entries.sort();
        QCOMPARE(entries, (QStringList{u"a.dat"_s, u"c.dat"_s, u"taken"_s, u"taken/inner.txt"_s}));
    }

    void uncommittedLeavesNoTrace()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"a.dat"_s);
        QVERIFY(writeBytes(path, "old"));
        {
            // The inner scope destroys the writer without a commit, and that destruction is what
            // has to clear away its staging files.
            BatchWriter writer;
            QVERIFY(writer.stage(path, "new"));
            QVERIFY(writer.stage(dir.filePath(u"b.dat"_s), "new"));
            QVERIFY(stageCopy(writer, path, dir.filePath(u"c.dat"_s)));
            // Four entries are the old a.dat and one staging file each for a.dat, b.dat and c.dat.
            // Staging files lie in the target's own folder, so a dropped batch would litter it if
            // they were not deleted.
            QCOMPARE(Entries(dir.path()).size(), 4);
        }
        QCOMPARE(readBytes(path), QByteArray("old"));
        QCOMPARE(Entries(dir.path()), QStringList{u"a.dat"_s});
    }

    void stageCopyCopiesExactly()
    {
        QTemporaryDir dir;
        // Every byte value, CR LF and a size past one read chunk.
        QByteArray bytes;
        // 3 MiB / 256 is 12288 rounds, and 7 more make 12295 rounds of 256 bytes, or 3147520. With
        // the 4 bytes appended below, the size is 3147524, which is no multiple of 256, so the
        // last read is a partial one for a chunk of any larger power of two.
        for (int i = 0; i < (3 << 20) / 256 + 7; ++i)
            for (int b = 0; b < 256; ++b)
                bytes.append(char(b));
        bytes.append("\r\n\x1a\r");
        const QString from = dir.filePath(u"series.dat"_s);
        QVERIFY(writeBytes(from, bytes));
        const QString to = dir.filePath(u"backup.dat"_s);
        // The target exists already, so the copy has to replace it and not merely create it.
        QVERIFY(writeBytes(to, "stale backup"));

        BatchWriter writer;
        QVERIFY(stageCopy(writer, from, to));
        QVERIFY(writer.commit().isEmpty());
        QCOMPARE(readBytes(to), bytes);
        QCOMPARE(readBytes(from), bytes);
    }

    void stageCopyOfMissingSourceFails()
    {
        QTemporaryDir dir;
        BatchWriter writer;
        const Status staged = stageCopy(writer, dir.filePath(u"absent.dat"_s), dir.filePath(u"to.dat"_s));
        QVERIFY(!staged);
        // The error must name the source, since the target is not what went wrong. The failed copy
        // leaves neither a batch entry nor a half-made staging file.
        QVERIFY(staged.error().contains(u"absent.dat"_s));
        QVERIFY(writer.isEmpty());
        QVERIFY(Entries(dir.path()).isEmpty());
    }

    void linkSharesTheOldFile()
    {
        QTemporaryDir dir;
        const QString series = dir.filePath(u"1_600000.dat"_s);
        const QString backup = dir.filePath(u"bak.dat"_s);
        QVERIFY(writeBytes(series, "old"));
        BatchWriter writer;
        QVERIFY(writer.linkOrStage(series, backup, "old"));
        // a link is whole at once: nothing of it waits for the commit
        QVERIFY(writer.isEmpty());
        QCOMPARE(readBytes(backup), QByteArray("old"));
        // Both names now stand for one file. The commit must put a new file under the series name;
        // writing into the old one would change the backup too.
        QVERIFY(writer.stage(series, "new"));
        QVERIFY(writer.commit().isEmpty());
        QCOMPARE(readBytes(series), QByteArray("new"));
        QCOMPARE(readBytes(backup), QByteArray("old"));
        QCOMPARE(Entries(dir.path()), (QStringList{u"1_600000.dat"_s, u"bak.dat"_s}));

        // where no link can be made, the bytes given are written instead
        QVERIFY(writer.linkOrStage(dir.filePath(u"gone.dat"_s), backup, "copied"));
        QVERIFY(writer.commit().isEmpty());
        QCOMPARE(readBytes(backup), QByteArray("copied"));
    }

    // Bytes added in place reach the end of the same file at the commit. A file that cannot take them
    // in place (it has a second name, a symbolic link stands in its place) is replaced by its bytes
    // and them instead, and what else names it keeps the old bytes.
    void appendsInPlace_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("one name") << u"one name"_s;
        QTest::newRow("a second name") << u"a second name"_s;
        QTest::newRow("a symbolic link") << u"a symbolic link"_s;
    }
    void appendsInPlace()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        // A room of 0 is taken to mean that this folder gets no appends in place, so there would
        // be nothing to test.
        if (wholeAppendRoom(dir.path(), 0) == 0)
            QSKIP("this file system gets whole files only");
        const QString path = dir.filePath(u"1_600000.dat"_s);
        const QString other = dir.filePath(u"other.dat"_s);
        // For the symbolic link the bytes go into other.dat, and the series name is then made a
        // link to it. In the other two cases the series name is the real file.
        QVERIFY(writeBytes(kind == u"a symbolic link"_s ? other : path, "old-"));
        if (kind == u"a second name"_s)
            QVERIFY(linkFile(path, other));
        else if (kind == u"a symbolic link"_s)
            QVERIFY(QFile::link(other, path));
        // The stamp is taken by the same call that reads the bytes, and stageAppend gets it so
        // that the commit can tell whether the file is still the one that was read.
        FileStamp stamp;
        QVERIFY(readFileBytes(path, kMaxReadBytes, &stamp));

        BatchWriter writer;
        QVERIFY(writer.stageAppend(path, stamp, "new"));
        QCOMPARE(readBytes(path), QByteArray("old-"));
        QVERIFY(writer.commit().isEmpty());
        QVERIFY(writer.isEmpty());
        QCOMPARE(readBytes(path), QByteArray("old-new"));
        // The id tells the two ways apart where the content cannot, as both end in "old-new". An
        // append in place keeps the id; a replacement puts a different file under the name.
        QCOMPARE(fileStamp(path)->id == stamp.id, kind == u"one name"_s);
        if (kind != u"one name"_s)
            QCOMPARE(readBytes(other), QByteArray("old-"));
        // With one name other.dat was never made, so only the first expected entry counts;
        // otherwise both do.
        QCOMPARE(Entries(dir.path()), (QStringList{u"1_600000.dat"_s, u"other.dat"_s}).first(kind == u"one name"_s ? 1 : 2));
    }

    // An append that fails leaves the file at its old length and is told; so is one whose file was
    // changed since it was read, which is left as it is.
    void failedAppendLeavesTheFile_data()
    {
        QTest::addColumn<int>("fault"); // a FileFault, or -1: the file changed
        QTest::newRow("device took part") << int(FileFault::ShortWrite);
        QTest::newRow("disk full") << int(FileFault::DiskFull);
        QTest::newRow("its flush fails") << int(FileFault::FailedFlush);
        QTest::newRow("changed since read") << -1;
    }
    void failedAppendLeavesTheFile()
    {
        QFETCH(int, fault);
        QTemporaryDir dir;
        if (wholeAppendRoom(dir.path(), 0) == 0)
            QSKIP("this file system gets whole files only");
        const QString path = dir.filePath(u"1_600000.dat"_s);
        QVERIFY(writeBytes(path, "old-"));
        FileStamp stamp;
        QVERIFY(readFileBytes(path, kMaxReadBytes, &stamp));
        QByteArray left = "old-";
        // This row rewrites the file after its stamp was taken. The new content is what must
        // survive, so it becomes the expected result.
        if (fault < 0) {
            left = "other";
            QVERIFY(writeBytes(path, left));
        }
        BatchWriter writer;
        // Staging succeeds even with the outdated stamp; the change is reported by the commit.
        QVERIFY(writer.stageAppend(path, stamp, "new bytes"));
        QList<BatchWriter::Failure> failures;
        {
            // The fault lives only in this scope, around the commit, so the read at the end of the
            // test is not disturbed. It is optional because the changed file needs none.
            std::optional<InjectedFault> injected;
            if (fault >= 0)
                injected.emplace(FileFault(fault));
            failures = writer.commit();
            // A fault that was never reached would prove nothing about the handling of it.
            QVERIFY(!injected || injected->struck());
        }
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.first().path, path);
        QVERIFY(!failures.first().reason.isEmpty());
        // When the device took only part of "new bytes", the file must be back at "old-", without
        // that part.
        QCOMPARE(readBytes(path), left);
    }

    void removeLeftoversTakesOnlyDeadStagingFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removed");
        // Names expected to go carry a process number that must not be in use while the test runs,
        // here from the top of the 32-bit range.
        QTest::newRow("killed run") << u"1_600000.dat.kvstage-4294967295-3k2j1"_s << true;
        QTest::newRow("killed run, backup") << u"bak.kvstage-4294967294-0"_s << true;
        // From here on a name misses the pattern in one place: it needs a target, a process
        // number, and a tail of lower case letters or digits that ends the name. So 3k passes and
        // 3K does not.
        QTest::newRow("no letters") << u"1_600000.dat.kvstage-4294967295-"_s << false;
        QTest::newRow("no process") << u"1_600000.dat.kvstage--3k"_s << false;
        QTest::newRow("capitals") << u"1_600000.dat.kvstage-4294967295-3K"_s << false;
        QTest::newRow("no target") << u".kvstage-4294967295-3k"_s << false;
        QTest::newRow("more after") << u"1_600000.dat.kvstage-4294967295-3k.dat"_s << false;
        QTest::newRow("a user's file") << u"1_600000.dat"_s << false;
        QTest::newRow("another tool's temporary") << u"1_600000.dat.tmp123"_s << false;
    }
    void removeLeftoversTakesOnlyDeadStagingFiles()
    {
        QFETCH(QString, name);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        QVERIFY(writeBytes(dir.filePath(name), "x"));
        QCOMPARE(BatchWriter::isStagingName(name), removed);
        // The return value counts the files deleted, so it has to agree with isStagingName for the
        // one file in the folder.
        QCOMPARE(BatchWriter::removeLeftovers(dir.path()), removed ? 1 : 0);
        QCOMPARE(QFileInfo::exists(dir.filePath(name)), !removed);
        // a writer of this process that is still staging keeps its files
        BatchWriter live;
        QVERIFY(live.stage(dir.filePath(u"live.dat"_s), "mine"));
        // Whatever the row's file was, it is deleted by now or was no staging file, so a count
        // above 0 could only come from the live writer's file.
        QCOMPARE(BatchWriter::removeLeftovers(dir.path()), 0);
        QVERIFY(live.commit().isEmpty());
        QCOMPARE(readBytes(dir.filePath(u"live.dat"_s)), QByteArray("mine"));
    }
};

// No window is needed, so a guiless main will do. The moc include below has to stay, because the
// Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestBatchWriter)
#include "tst_batchwriter.moc"
