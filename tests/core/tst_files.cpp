#include "app/Files.h"
#include "app/Gbk.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace korvesta;
using namespace Qt::StringLiterals;

// Several slots carry the name of the function they test. Inside the class the slot hides that
// function, so these calls need the korvesta:: prefix; without it readTextFile(...) would name the
// slot and not compile.
class TestFiles : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    QString path(const QString& name) const { return m_tmp->filePath(name); }
    QString root() const { return m_tmp->path(); }

private slots:
    // QtTest calls this before each test slot and each data row, so no row sees files left by
    // another. Assigning the new folder destroys the previous QTemporaryDir, which removes its
    // folder from disk. If the check fails, the row is not run.
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
    }

    void readTextFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // A last line without a break gets CR LF, so "a\r\nb" gains two characters, while the row
        // below, already ended, gains nothing.
        QTest::newRow("last line unended") << QByteArray("a\r\nb") << u"a\r\nb\r\n"_s;
        QTest::newRow("ended") << QByteArray("a\r\nb\r\n") << u"a\r\nb\r\n"_s;
        QTest::newRow("lone LF ends a line") << QByteArray("a\nb\n") << u"a\r\nb\r\n"_s;
        // Only CR followed by LF is one break. LF then CR counts as two, so "a\n\rb" has an empty
        // line between a and b.
        QTest::newRow("LF then CR, two lines") << QByteArray("a\n\rb") << u"a\r\n\r\nb\r\n"_s;
        QTest::newRow("lone CR ends a line") << QByteArray("a\rb") << u"a\r\nb\r\n"_s;
        QTest::newRow("CR then CR LF") << QByteArray("a\r\r\nb") << u"a\r\n\r\nb\r\n"_s;
        QTest::newRow("empty lines kept") << QByteArray("\r\n\r\n") << u"\r\n\r\n"_s;
        QTest::newRow("LF first") << QByteArray("\na") << u"\r\na\r\n"_s;
        // The lone CR at the end becomes the final CR LF and already ends the line, so no further
        // break is added.
        QTest::newRow("CR last") << QByteArray("a\r\nb\r") << u"a\r\nb\r\n"_s;
        QTest::newRow("lone LF after CR LF") << QByteArray("a\r\n\nb") << u"a\r\n\r\nb\r\n"_s;
        QTest::newRow("lone CR, then LF") << QByteArray("a\r\nb\rc\nd") << u"a\r\nb\r\nc\r\nd\r\n"_s;
        // Empty input stays empty: it has no last line to end, so no CR LF appears.
        QTest::newRow("empty file") << QByteArray() << QString();
        QTest::newRow("GBK") << QByteArray::fromHex("c6d6b7a2d2f8d0d00d0a") << u"浦发银行\r\n"_s;
    }
    void readTextFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QVERIFY(test::writeBytes(path(u"t.txt"_s), bytes));
        QCOMPARE(korvesta::readTextFile(path(u"t.txt"_s)), text);
    }

    // A text of a million lines is searched for lone breaks, and has them replaced, in pieces: a
    // CR LF cut between two pieces stays one break, and a lone break anywhere is still found.
    void largeTextBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lines");
        // 700001 units of 3 characters make 2100003. As 3 shares no factor with a power of two,
        // cuts at such a size would fall at differing places within the unit, between CR and LF
        // too.
        const QString pairs = u"x\r\n"_s.repeated(700001);
        QTest::newRow("CR LF throughout") << pairs << pairs;
        QTest::newRow("lone LF at the end") << pairs + u"\n"_s << pairs + u"\r\n"_s;
        QTest::newRow("lone CR at the end") << pairs + u"\r"_s << pairs + u"\r\n"_s;
        QTest::newRow("lone LF in the middle") << pairs + u"\n"_s + pairs << pairs + u"\r\n"_s + pairs;
        QTest::newRow("CR before CR LF in the middle")
            << pairs + u"\r"_s + pairs << pairs + u"\r\n"_s + pairs;
        QTest::newRow("LF throughout") << u"x\n"_s.repeated(700001) << pairs;
        QTest::newRow("CR throughout") << u"x\r"_s.repeated(700001) << pairs;
        // Each unit of 11 characters holds six breaks: CR, CR LF, LF, CR, CR LF, LF. It grows to
        // 15, so the output outruns the input all along the text.
        QTest::newRow("every kind throughout")
            << u"a\r\r\nb\n\rc\r\n\n"_s.repeated(150001) << u"a\r\n\r\nb\r\n\r\nc\r\n\r\n"_s.repeated(150001);
    }
    void largeTextBreaks()
    {
        QFETCH(QString, text);
        QFETCH(QString, lines);
        QCOMPARE(withCrLfBreaks(text), lines);
    }

    void readTextFileGivesEmptyText()
    {
        // A missing file, a folder and a file over the size limit all give empty text, with no
        // error to tell them apart. The limit is inclusive: 100 bytes pass a limit of 100 but not
        // 99, and come back as 102 characters because the unended line gets CR LF.
        QCOMPARE(korvesta::readTextFile(path(u"missing.txt"_s)), QString());
        QCOMPARE(korvesta::readTextFile(root()), QString());
        QVERIFY(test::writeBytes(path(u"big.txt"_s), QByteArray(100, 'x')));
        QCOMPARE(korvesta::readTextFile(path(u"big.txt"_s), 99), QString());
        QCOMPARE(korvesta::readTextFile(path(u"big.txt"_s), 100).size(), 102);
    }

    // Pieces of a large file, from an offset: each byte once, in order, and a failure to take one
    // ends the read with that failure.
    void readFilePieces()
    {
        QByteArray bytes(10000, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7);
        QVERIFY(test::writeBytes(path(u"p.bin"_s), bytes));
        // The offsets cover the start, an unaligned start, one byte short of a piece, and the
        // exact end, which succeeds with no pieces.
        for (const qint64 offset : {qint64(0), qint64(1), qint64(4095), qint64(10000)}) {
            QList<QByteArray> pieces;
            const Result<qint64> read = korvesta::readFilePieces(path(u"p.bin"_s), offset, 4096, [&](QByteArrayView piece) {
                // The view does not own its bytes, so each piece is copied to outlive the call.
                pieces.append(piece.toByteArray());
                return Status{};
            });
            QCOMPARE(read.valueOr(-1), 10000 - offset);
            QCOMPARE(pieces.join(), bytes.sliced(offset));
            // Rounds up, as the last piece may be short: from 0 it is 14095 / 4096 = 3 pieces,
            // from 4095 it is 10000 / 4096 = 2, from 10000 it is 4095 / 4096 = 0.
            QCOMPARE(pieces.size(), (10000 - offset + 4095) / 4096);
        }
        const auto refuse = [](QByteArrayView) -> Status { return fail(u"磁盘已满"_s); };
        QCOMPARE(korvesta::readFilePieces(path(u"p.bin"_s), 0, 4096, refuse).error(), u"磁盘已满"_s);
        const QString native = QDir::toNativeSeparators(path(u"p.bin"_s));
        // One byte past the end is a read error, unlike the end itself. The callback would report
        // a different text, so this prefix shows that the failure came from the read.
        QVERIFY(korvesta::readFilePieces(path(u"p.bin"_s), 10001, 4096, refuse).error().startsWith(u"读取出错 "_s + native));
        QVERIFY(korvesta::readFilePieces(path(u"gone.bin"_s), 0, 4096, refuse).error().startsWith(u"读取出错 "_s));
    }

    void writeTextFile()
    {
        QVERIFY(korvesta::writeTextFile(path(u"empty.txt"_s), QString()));
        QCOMPARE(test::readBytes(path(u"empty.txt"_s)), QByteArray("\r\n"));

        QVERIFY(test::writeBytes(path(u"t.txt"_s), QByteArray("old content that is longer")));
        // Writing adds a CR LF even when the text already ends with one, whereas reading adds it
        // only when missing. The shorter text must also leave nothing of the longer old content
        // behind.
        QVERIFY(korvesta::writeTextFile(path(u"t.txt"_s), u"浦发银行\r\n"_s));
        QCOMPARE(test::readBytes(path(u"t.txt"_s)), toGbk(u"浦发银行\r\n\r\n"));

        const Status noFolder = korvesta::writeTextFile(path(u"missing/t.txt"_s), u"x"_s);
        QVERIFY(!noFolder);
        QVERIFY(!noFolder.error().isEmpty());
        // The parent folder is not created on the way; a caller has to make it first.
        QVERIFY(!pathExists(path(u"missing"_s)));

        // a character GBK cannot hold is named, and the old file stays as it was
        const Status unencodable = korvesta::writeTextFile(path(u"t.txt"_s), u"D:\\데이터\\a.txt"_s);
        QVERIFY(!unencodable);
        QVERIFY2(unencodable.error().contains(u"데이터"_s), qPrintable(unencodable.error()));
        QCOMPARE(test::readBytes(path(u"t.txt"_s)), toGbk(u"浦发银行\r\n\r\n"));

        // text whose GBK bytes start like a UTF-8 mark reads back as written
        const QString markLike = u"锘靠\r\n"_s;
        // The mark's third byte is the first half of the second character, so dropping it as a
        // mark would cut that character in two.
        QVERIFY(toGbk(markLike).startsWith("\xEF\xBB\xBF"));
        QVERIFY(korvesta::writeTextFile(path(u"mark.txt"_s), markLike));
        QCOMPARE(korvesta::readTextFile(path(u"mark.txt"_s)), markLike + u"\r\n"_s);
    }

    void existence_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("file");
        QTest::addColumn<bool>("any");
        QTest::newRow("file") << u"f.txt"_s << true << true;
        QTest::newRow("folder") << u"sub"_s << false << true;
        QTest::newRow("missing") << u"none"_s << false << false;
        QTest::newRow("empty path") << QString() << false << false;
    }
    void existence()
    {
        QFETCH(QString, name);
        QFETCH(bool, file);
        QFETCH(bool, any);
        QVERIFY(test::writeBytes(path(u"f.txt"_s), "x"));
        QVERIFY(QDir(root()).mkpath(u"sub"_s));
        // Joining an empty name would give the temporary folder itself, which exists, so the empty
        // path is passed as it is.
        const QString full = name.isEmpty() ? QString() : path(name);
        QCOMPARE(fileExists(full), file);
        QCOMPARE(pathExists(full), any);
    }

    void makeFolders_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("slashes") << u"/a/b/c"_s;
        QTest::newRow("trailing slash") << u"/a/b/c/"_s;
        QTest::newRow("backslashes") << u"\\a\\b\\c"_s;
        QTest::newRow("existing parent") << u"/x/new"_s;
    }
    void makeFolders()
    {
        QFETCH(QString, folder);
        QVERIFY(QDir(root()).mkpath(u"x"_s));
        const Status made = korvesta::makeFolders(root() + folder);
        QVERIFY(made);
        QVERIFY(made.error().isEmpty());
        QVERIFY(QFileInfo(toQtPath(root() + folder)).isDir());
    }

    void makeFoldersWithAFileInTheWay()
    {
        QVERIFY(test::writeBytes(path(u"x"_s), "file"));
        const Status underFile = korvesta::makeFolders(path(u"x/y"_s));
        QVERIFY(!underFile);
        // The message names the whole path asked for, not the level where the file blocks it.
        QCOMPARE(underFile.error(), u"创建目录出错 "_s + path(u"x/y"_s));
        QVERIFY(fileExists(path(u"x"_s)));

        // the last level taken by a file is no folder either
        const Status file = korvesta::makeFolders(path(u"x"_s));
        QVERIFY(!file);
        QCOMPARE(file.error(), u"创建目录出错 "_s + path(u"x"_s));
    }

    void clearFolder()
    {
        const QString bak = path(u"bak"_s);
        // Nothing here creates bak beforehand: test::writeBytes makes the missing parent folders,
        // which korvesta::writeTextFile does not.
        QVERIFY(test::writeBytes(bak + u"/a.dat"_s, "1"));
        QVERIFY(test::writeBytes(bak + u"/.hidden"_s, "2"));
        QVERIFY(test::writeBytes(bak + u"/signals/deep/b.dat"_s, "3"));
        QVERIFY(test::writeBytes(bak + u"/ro.dat"_s, "4"));
        QVERIFY(QFile::setPermissions(bak + u"/ro.dat"_s, QFile::ReadOwner));
        // Set only after b.dat is written, since on Unix a folder without write permission lets an
        // ordinary user neither add nor remove entries. Clearing has to get past this and the
        // read-only file.
        QVERIFY(QFile::setPermissions(bak + u"/signals/deep"_s, QFile::ReadOwner | QFile::ExeOwner));

        korvesta::clearFolder(bak);
        QVERIFY(QFileInfo(bak).isDir());
        // Hidden entries must be listed too, or a surviving .hidden would go unnoticed.
        QCOMPARE(QDir(bak).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 QStringList());

        korvesta::clearFolder(path(u"missing"_s)); // nothing to do, no harm
        QVERIFY(!pathExists(path(u"missing"_s)));
    }

    // Links inside the folder, or in its place, go themselves; what they point to stays.
    void clearFolderNeverFollowsLinks()
    {
        const QString other = path(u"other"_s);
        QVERIFY(test::writeBytes(other + u"/keep.dat"_s, "1"));
        QVERIFY(test::writeBytes(other + u"/sub/keep.dat"_s, "2"));
        const QString bak = path(u"bak"_s);
        QVERIFY(QDir().mkpath(bak + u"/inner"_s));
        QVERIFY(QFile::link(other, bak + u"/inner/to-folder"_s));
        QVERIFY(QFile::link(other + u"/keep.dat"_s, bak + u"/to-file"_s));
        QVERIFY(QFile::link(other, path(u"signals"_s)));

        korvesta::clearFolder(bak);
        korvesta::clearFolder(path(u"signals"_s));
        QCOMPARE(QDir(bak).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
        // Asks about the link itself. A real folder would be kept and emptied, as bak is, but a
        // link given as the folder is removed.
        QVERIFY(!QFileInfo(path(u"signals"_s)).isSymLink());
        QCOMPARE(test::readBytes(other + u"/keep.dat"_s), QByteArray("1"));
        QCOMPARE(test::readBytes(other + u"/sub/keep.dat"_s), QByteArray("2"));
    }

    void findFilesRecursive()
    {
        const QString plug = path(u"plug"_s);
        for (const QString& name : {u"b.qel"_s, u"a.qel"_s, u"notes.txt"_s, u"sub2/d.qel"_s, u"sub1/c.qel"_s,
                                    u"sub1/inner/e.qel"_s, u".git/x.qel"_s, u".hidden.qel"_s})
            QVERIFY(test::writeBytes(plug + u'/' + name, "x"));
        // Names come without folder or extension. A folder's own files precede those of its
        // subfolders, each sorted: a and b, then c from sub1, e from sub1/inner, and d from sub2.
        // Hidden files and folders are skipped.
        const QStringList expected{u"a"_s, u"b"_s, u"c"_s, u"e"_s, u"d"_s};
        QCOMPARE(korvesta::findFilesRecursive(plug + u'/', u"*.qel"_s), expected);
        QCOMPARE(korvesta::findFilesRecursive(toQtPath(plug).replace(u'/', u'\\'), u"*.qel"_s), expected);
        QCOMPARE(korvesta::findFilesRecursive(path(u"missing"_s), u"*.qel"_s), QStringList());
    }

    void delayGoesThroughTheSleeper()
    {
        QList<int> pauses;
        setSleeper([&pauses](int ms) { pauses.append(ms); });
        delay(1);
        delay(10);
        delay(1000);
        // Reset before the comparison, because a failing QCOMPARE returns at once and would leave
        // a sleeper holding a reference to the destroyed list.
        setSleeper({});
        QCOMPARE(pauses, (QList<int>{1, 10, 1000}));
        delay(1); // the real sleep again
        QCOMPARE(pauses.size(), 3);
    }
};

// Gives a main with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
