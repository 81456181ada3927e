/*
 * Checks how the data catalogue is encoded, read back and extended by one entry. Most of the
 * weight is on createDataNumber, which is given both the list the user was shown and the file on
 * disk, and has to respect the two together. Each test starts from an empty folder pair made by
 * init and writes the catalogue it needs. A creation then either appends exactly one entry or
 * leaves the catalogue bytes as they were, and the tests tell a refused request from a failed one.
 */
#include "TestSupport.h"
#include "app/Gbk.h"
#include "tdx/DataCatalogue.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace korvesta;
using namespace Qt::StringLiterals;

namespace {

// 浦 in GBK is two bytes, so names of a known byte length are easy to build.
QString gbkName(int bytes)
{
    // An odd length gets its last byte from a one-byte letter: 47 gives 23 two-byte characters and
    // an "a", 48 gives 24 characters and no letter.
    return QString(bytes / 2, u'浦') + (bytes % 2 ? u"a"_s : QString());
}

QList<DataNumber> listedNumbers(const QList<int>& numbers)
{
    // These stand for the list the user was shown. Their names, such as 数据2, differ from those
    // threeEntries puts in the file, so a test can tell which of the two sources caused a refusal.
    QList<DataNumber> listed;
    for (int number : numbers)
        listed.append({number, 1, u"数据"_s + QString::number(number)});
    return listed;
}

// The number made, 0 for a refused request, -1 for a failed one: one column of a table.
int outcome(const Result<int, CreateFailure>& created)
{
    if (created)
        return *created;
    // 0 is free to mean a refusal because the numbers expected in these tests start at 1.
    return created.errorKind() == CreateFailure::Refused ? 0 : -1;
}

} // namespace

class TestCatalogue : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Both paths are set by init. m_app ends in a slash and is joined to file names without one;
    // m_tdx has none.
    QString m_tdx;
    QString m_app;

    QString catalogue() const { return catalogueFilePath(m_tdx); }
    QString backup() const { return catalogueBackupPath(m_tdx); }
    CreateRequest request(const QString& name, int requested, const QList<DataNumber>& listed) const
    {
        // A requested number of -1 asks for an automatic one. The time ends up in the stamp of the
        // new entry, so it is fixed here to make the written bytes predictable.
        return {m_tdx, m_app, name, DataKind::Series, requested, listed, QTime(9, 7, 33), 30000, {}};
    }
    QByteArray threeEntries() const
    {
        // Number 3 is left free on purpose: it is what an automatic request should find. The first
        // entry is of type 0 and the others of type 1.
        return encodeCatalogueEntry(1, 0, u"甲"_s, QTime(1, 2, 3)) +
               encodeCatalogueEntry(2, 1, u"乙"_s, QTime(1, 2, 4)) +
               encodeCatalogueEntry(4, 1, u"丁"_s, QTime(1, 2, 5));
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        const QString root = m_dir.path() + u"/case"_s;
        // Qt calls init before each test and each table row, so no case sees files of the one
        // before. Removing a folder that does not exist yet counts as success, which covers the
        // first call.
        QVERIFY(QDir(root).removeRecursively());
        m_tdx = root + u"/tdx"_s;
        m_app = root + u"/app/"_s;
        QVERIFY(QDir().mkpath(signalsFolder(m_tdx)));
        QVERIFY(QDir().mkpath(m_app));
    }

    void paths()
    {
        // Backslashes become slashes, and a closing separator is not doubled. Only strings are
        // compared here, so neither folder has to exist.
        QCOMPARE(catalogueFilePath(u"D:\\new_tdx\\"_s), u"D:/new_tdx/T0002/signals/datacfg.dat"_s);
        QCOMPARE(catalogueBackupPath(u"/opt/tdx"_s), u"/opt/tdx/T0002/signals/datacfg_tmp.dat"_s);
    }

    void entryLayout()
    {
        // The fields are the number in 2 bytes, low byte first, 2 zero bytes, the type, 3 zero
        // bytes, the name padded to 48 bytes, and 4 digits of time: 60 bytes in all. 256 shows the
        // byte order, since it gives 00 01 and not 01 00. The stamp holds minutes and seconds
        // only, so 10:07:33 becomes 0733.
        const QByteArray expected = QByteArray::fromHex("0001"
                                                        "0000"
                                                        "01"
                                                        "000000"
                                                        "c6d6b7a2") +
                                    QByteArray(44, '\0') + QByteArray("0733");
        QCOMPARE(encodeCatalogueEntry(256, 1, u"浦发"_s, QTime(10, 7, 33)), expected);
    }

    void roundTrip_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("numberBytes");
        QTest::addColumn<QString>("readName");
        QTest::newRow("255") << 255 << 0 << u"x"_s << QByteArray::fromHex("ff00") << u"x"_s;
        QTest::newRow("256") << 256 << 1 << u"x"_s << QByteArray::fromHex("0001") << u"x"_s;
        // 9999 is 0x270F, so its low byte 0F comes first.
        QTest::newRow("9999") << 9999 << 1 << u"x"_s << QByteArray::fromHex("0f27") << u"x"_s;
        // 47 bytes is the longest name that still leaves a zero byte in its 48.
        QTest::newRow("47 bytes") << 7 << 1 << gbkName(47) << QByteArray::fromHex("0700") << gbkName(47);
        QTest::newRow("type 2") << 3 << 2 << u"序列二"_s << QByteArray::fromHex("0300") << u"序列二"_s;
    }
    void roundTrip()
    {
        QFETCH(int, number);
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QByteArray, numberBytes);
        QFETCH(QString, readName);
        const QByteArray entry = encodeCatalogueEntry(number, type, name, QTime(12, 7, 33));
        QCOMPARE(entry.size(), kCatalogueEntrySize);
        QCOMPARE(entry.first(2), numberBytes);
        // The type is the single byte at offset 4, with zero bytes on both sides.
        QCOMPARE(entry.mid(2, 6), QByteArray::fromHex("0000") + char(type) + QByteArray::fromHex("000000"));
        QCOMPARE(entry.last(4), QByteArray("0733"));

        // The entry under test is placed second, so a reader with a wrong entry size or start
        // would not find it.
        QVERIFY(test::writeBytes(catalogue(), encodeCatalogueEntry(1, 0, u"first"_s, {}) + entry));
        const CatalogueRead read = *readCatalogue(catalogue());
        QVERIFY(read.exists);
        QVERIFY(!read.partialEntry);
        QCOMPARE(read.entries.size(), 2);
        QCOMPARE(read.entries[1], (DataNumber{number, type, readName}));
        // Type 0 alone is a string; type 2 counts as no string, just like type 1.
        QCOMPARE(read.entries[1].isString(), type == 0);
    }

    // An entry an older version made with a name of 48 bytes or more: no zero byte ends it, so
    // TongDaXin cannot read the catalogue. It is read up to its 48 bytes, never into the stamp.
    void nameFillingItsBytes()
    {
        QByteArray full = encodeCatalogueEntry(7, 1, u"x"_s, QTime(12, 7, 33));
        // The entry is encoded with a short name first and patched afterwards, over bytes 8 to 55.
        // That leaves no zero byte between the name and the stamp, so a reader looking only for a
        // zero would take "0733" into the name.
        full.replace(8, 48, toGbk(gbkName(48)));
        QVERIFY(test::writeBytes(catalogue(), encodeCatalogueEntry(1, 0, u"first"_s, {}) + full));
        const CatalogueRead read = *readCatalogue(catalogue());
        QCOMPARE(read.entries.size(), 2);
        QVERIFY(read.entries[0].nameEnds);
        QCOMPARE(read.entries[1].name, gbkName(48));
        QVERIFY(!read.entries[1].nameEnds);
        QVERIFY(unterminatedNameWarning(read.entries[1]).contains(u"通达信读不出"_s));
    }

    void typeText_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("string") << 0 << u"0"_s;
        QTest::newRow("series") << 1 << u"1"_s;
        QTest::newRow("two") << 2 << u"2"_s;
        // The text is the type in hexadecimal, with capitals and without leading zeros: 255 gives
        // FF and 1 gives 1.
        QTest::newRow("uppercase") << 255 << u"FF"_s;
    }
    void typeText()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QCOMPARE((DataNumber{1, type, {}}).typeText(), text);
    }

    void readOddFiles()
    {
        // A missing catalogue is a successful read with exists unset, which keeps it apart from an
        // empty file, where exists is set and there are no entries.
        QVERIFY(!readCatalogue(catalogue())->exists);

        QVERIFY(test::writeBytes(catalogue(), {}));
        CatalogueRead read = *readCatalogue(catalogue());
        QVERIFY(read.exists);
        QVERIFY(read.entries.isEmpty());
        QVERIFY(!read.partialEntry);

        // Three entries of 60 bytes and 10 stray ones make 190 bytes. The whole entries are still
        // read, and the remainder is only flagged.
        QVERIFY(test::writeBytes(catalogue(), threeEntries() + QByteArray(10, 'x')));
        read = *readCatalogue(catalogue());
        QVERIFY(read.partialEntry);
        QCOMPARE(read.entries.size(), 3);
        // The number comes from the entry itself: the third one is 4, not 3.
        QCOMPARE(read.entries[2].number, 4);
    }

    void create_data()
    {
        QTest::addColumn<QList<int>>("listed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("result");
        // With 1, 2 and 4 in use, the lowest free number is 3, even though 4 is the last one in
        // the file.
        QTest::newRow("automatic fills a gap") << QList<int>{1, 2, 4} << u"新数据"_s << -1 << 3;
        // what the file holds now counts, even when the list shown is older
        QTest::newRow("automatic with an old list") << QList<int>{} << u"新数据"_s << -1 << 3;
        // 数据2 is only in the list shown and not in the file, so the list alone is enough for a
        // refusal.
        QTest::newRow("automatic listed name") << QList<int>{1, 2, 4} << u"数据2"_s << -1 << 0;
        QTest::newRow("manual free number") << QList<int>{1, 2, 4} << u"新数据"_s << 300 << 300;
        // a second entry of a name would leave its rules without a number
        QTest::newRow("manual listed name") << QList<int>{1, 2, 4} << u"数据2"_s << 5 << 0;
        QTest::newRow("manual name in the file") << QList<int>{} << u"乙"_s << 5 << 0;
        // room is left for the zero byte that ends the name, and no character is cut
        QTest::newRow("47 bytes") << QList<int>{} << gbkName(47) << -1 << 3;
        QTest::newRow("48 bytes") << QList<int>{} << gbkName(48) << -1 << 0;
        QTest::newRow("49 bytes, manual") << QList<int>{} << gbkName(49) << 5 << 0;
        QTest::newRow("not in GBK") << QList<int>{} << u"数据😀"_s << -1 << 0;
        QTest::newRow("manual listed number") << QList<int>{1, 2, 4} << u"新数据"_s << 4 << 0;
        // The number has 2 bytes in an entry, so 65535 is the highest that fits and 65536 is
        // refused. A number chosen by hand may therefore lie far above the automatic ones, which
        // stop at 9999.
        QTest::newRow("manual above 16 bits") << QList<int>{1, 2, 4} << u"新数据"_s << 65536 << 0;
        QTest::newRow("manual highest") << QList<int>{1, 2, 4} << u"新数据"_s << 65535 << 65535;
    }
    void create()
    {
        QFETCH(QList<int>, listed);
        QFETCH(QString, name);
        QFETCH(int, requested);
        QFETCH(int, result);
        const QByteArray old = threeEntries();
        QVERIFY(test::writeBytes(catalogue(), old));

        const Result<int, CreateFailure> created = createDataNumber(request(name, requested, listedNumbers(listed)));
        QVERIFY2(created || result == 0, qPrintable(created.error()));
        QCOMPARE(outcome(created), result);
        if (result == 0) {
            // A refusal must not touch the catalogue, not even to rewrite the same entries in
            // another form.
            QCOMPARE(test::readBytes(catalogue()), old);
            return;
        }
        // The new entry goes to the end even when its number fills a gap, so 3 follows 4 and the
        // earlier bytes stay as they are.
        QCOMPARE(test::readBytes(catalogue()), old + encodeCatalogueEntry(result, 1, name, QTime(9, 7, 33)));
        // the backup of a good creation is discarded, not deleted
        QVERIFY(!QFile::exists(backup()));
        // The discarded backup holds the catalogue without the new entry, so it must have been
        // taken before the append.
        QCOMPARE(test::readBytes(m_app + u"qel.tmp"_s), old);
    }

    void refusedNamesSayWhy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("requested");
        QTest::addColumn<QString>("message");
        QTest::newRow("too long") << gbkName(49) << -1 << u"创建失败 "_s + gbkName(49) + u" 数据名有 49 字节（GBK），最多 47 字节"_s;
        QTest::newRow("not in GBK") << u"数据😀"_s << -1 << u"创建失败 数据😀 数据名含有 GBK 不能表示的字符 😀"_s;
        // The list passed in is empty, so this name is found in the file.
        QTest::newRow("in use, manual") << u"乙"_s << 9 << u"创建失败 乙 数据名存在"_s;
        // TongDaXin's reader refuses a catalogue with a nameless entry
        QTest::newRow("empty") << QString() << -1 << u"创建失败 数据名为空"_s;
    }
    void refusedNamesSayWhy()
    {
        QFETCH(QString, name);
        QFETCH(int, requested);
        QFETCH(QString, message);
        QVERIFY(test::writeBytes(catalogue(), threeEntries()));
        const Result<int, CreateFailure> created = createDataNumber(request(name, requested, {}));
        QCOMPARE(outcome(created), 0);
        QCOMPARE(created.error(), message);
        // catalogueNameRefusal gets the name alone and so cannot know that it is in use. The one
        // row with a number chosen by hand has a well-formed name and gets an empty answer; the
        // rows with -1 have names that are bad in themselves.
        QCOMPARE(catalogueNameRefusal(name).isEmpty(), requested != -1);
    }

    void automaticWithEveryNumberTaken()
    {
        QList<int> all;
        // The automatic search ends at 9999. With all of these listed it must be refused rather
        // than go on to 10000, although the file itself holds just three entries.
        for (int n = 1; n <= 9999; ++n)
            all.append(n);
        QVERIFY(test::writeBytes(catalogue(), threeEntries()));
        QCOMPARE(outcome(createDataNumber(request(u"新数据"_s, -1, listedNumbers(all)))), 0);
        QCOMPARE(test::readBytes(catalogue()), threeEntries());
    }

    void createsMissingCatalogue()
    {
        // An old backup lies beside the missing catalogue. It must not be taken for the catalogue:
        // the result is number 1 and a file with that entry only.
        QVERIFY(test::writeBytes(backup(), QByteArray("stale")));
        QCOMPARE(outcome(createDataNumber(request(u"新数据"_s, -1, {}))), 1);
        QCOMPARE(test::readBytes(catalogue()), encodeCatalogueEntry(1, 1, u"新数据"_s, QTime(9, 7, 33)));
    }

    void missingSignalsFolder()
    {
        QVERIFY(QDir(signalsFolder(m_tdx)).removeRecursively());
        const Result<int, CreateFailure> created = createDataNumber(request(u"新数据"_s, -1, {}));
        // This is a failure and not a refusal, since the request itself was fine. The folder is
        // not made anew, so no catalogue may appear.
        QCOMPARE(outcome(created), -1);
        QVERIFY(!created.error().isEmpty());
        QVERIFY(!QFile::exists(catalogue()));
    }

    void partialEntryIsRefusedByName()
    {
        // 180 bytes of entries and 7 more make 187. An entry appended here would start off the
        // 60-byte grid and be misread, so the creation fails before it writes anything, the backup
        // included.
        const QByteArray old = threeEntries() + QByteArray(7, 'x');
        QVERIFY(test::writeBytes(catalogue(), old));
        const Result<int, CreateFailure> created = createDataNumber(request(u"新数据"_s, -1, listedNumbers({1, 2, 4})));
        QCOMPARE(outcome(created), -1);
        QCOMPARE(created.error(), partialCatalogueMessage(catalogue(), old.size()));
        // The message shows the path with the platform's own separators, so the user can find the
        // file.
        QVERIFY2(created.error().contains(QDir::toNativeSeparators(catalogue())), qPrintable(created.error()));
        QCOMPARE(test::readBytes(catalogue()), old);
        QVERIFY(!QFile::exists(backup()));
    }

    void backupFailureLeavesCatalogue()
    {
        // A folder with something in it stands where the backup should go, so no backup can be
        // written. Without one the catalogue must not be changed.
        QVERIFY(QDir().mkpath(backup() + u"/blocked"_s));
        QVERIFY(test::writeBytes(catalogue(), threeEntries()));
        const Result<int, CreateFailure> created = createDataNumber(request(u"新数据"_s, -1, listedNumbers({1, 2, 4})));
        QCOMPARE(outcome(created), -1);
        QVERIFY(!created.error().isEmpty());
        QCOMPARE(test::readBytes(catalogue()), threeEntries());
    }

    void writeFailureLeavesCatalogue()
    {
        QVERIFY(test::writeBytes(catalogue(), threeEntries()));
        QFile::setPermissions(signalsFolder(m_tdx), QFile::ReadOwner | QFile::ExeOwner);
        // The guard runs on every way out, including a failed check or a skip. Without it the
        // folder would stay read-only and the next init could not clear it.
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(signalsFolder(m_tdx),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        // Some users, such as root, can write in spite of the permissions. The probe finds this
        // out, as the creation would then succeed and the checks below would be wrong.
        if (test::writeBytes(signalsFolder(m_tdx) + u"/probe"_s, "x"))
            QSKIP("a read-only folder is still writable for this user");
        const Result<int, CreateFailure> created = createDataNumber(request(u"新数据"_s, -1, listedNumbers({1, 2, 4})));
        QCOMPARE(outcome(created), -1);
        QVERIFY(!created.error().isEmpty());
        QCOMPARE(test::readBytes(catalogue()), threeEntries());
    }
};

// The tests share one object and its m_dir, so a new test should build on the folders from init
// and not on files of another test.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
