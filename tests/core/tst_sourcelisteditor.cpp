/*
 * Drives a SourceListEditor over a real list file in a temporary folder and compares what it holds
 * in memory with what a second read finds on disk. Test rows name entries by single letters, which
 * file() and files() turn into paths, so an expected order reads as a string such as "bcd".
 * listFiles() has to run before load(), and the prompter's answers have to be in place before the
 * command or drop that asks for them. The last test calls listFiles() again after load() to play
 * the part of another program rewriting the list.
 */
#include "ScriptedPrompter.h"
#include "SourceListEditor.h"
#include "TestSupport.h"
#include "rules/SourceList.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

// The list's own bookkeeping: which entry stays current and which ticks stay with their entries
// when commands and drops move the entries about.
class TestSourceListEditor : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    // The tests fill in its answers after the editor has been constructed, so they depend on the
    // editor asking this very object and not a copy.
    ScriptedPrompter m_prompter;

    QString appFolder() const { return m_tmp->path() + u'/'; }
    QString file(const QString& name) const { return m_tmp->path() + u"/data/"_s + name + u".txt"_s; }
    // One existing file per letter, listed in that order.
    QStringList listFiles(const QString& letters)
    {
        // A failed write gives an empty list, so callers compare the returned size with the number
        // of letters and stop before testing against a half-built folder.
        QStringList entries;
        for (const QChar letter : letters) {
            entries << file(letter);
            if (!writeBytes(entries.last(), "x"))
                return {};
        }
        if (!saveSourceList(appFolder(), entries))
            return {};
        return entries;
    }
    QStringList files(const QString& letters) const
    {
        // Only builds the expected paths and touches no disk, so it can also name files that were
        // never listed.
        QStringList paths;
        for (const QChar letter : letters)
            paths << file(letter);
        return paths;
    }

private slots:
    void init()
    {
        // init() runs before every data row, so each row starts with an empty folder. Replacing
        // the pointer deletes the previous row's folder together with its list file.
        m_tmp = std::make_unique<QTemporaryDir>();
        m_prompter = {};
    }

    void commandKeepsTicksAndCurrentWithTheirEntries_data()
    {
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QList<bool>>("ticks");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("command");
        QTest::addColumn<QList<bool>>("answers"); // asked from the last ticked entry up
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QList<bool>>("keptTicks");
        QTest::addColumn<int>("keptCurrent");

        const int selectAll = int(ListCommand::SelectAll);
        const int invert = int(ListCommand::Invert);
        const int remove = int(ListCommand::DeleteTicked);
        QTest::newRow("select all") << u"abc"_s << QList<bool>{false, true, false} << 1 << selectAll
                                    << QList<bool>{} << u"abc"_s << QList<bool>{true, true, true} << 1;
        QTest::newRow("invert") << u"abc"_s << QList<bool>{true, false, true} << -1 << invert << QList<bool>{}
                                << u"abc"_s << QList<bool>{false, true, false} << -1;
        // Current is index 2, the entry c. Removing a at index 0 moves c to index 1, so current
        // has to drop by one to stay on it.
        QTest::newRow("delete above the current entry")
            << u"abcd"_s << QList<bool>{true, false, false, false} << 2 << remove << QList<bool>{true}
            << u"bcd"_s << QList<bool>{false, false, false} << 1;
        QTest::newRow("delete below the current entry")
            << u"abc"_s << QList<bool>{false, false, true} << 1 << remove << QList<bool>{true} << u"ab"_s
            << QList<bool>{false, false} << 1;
        // No neighbour inherits the mark: once b is gone, current is -1 although two entries
        // remain.
        QTest::newRow("delete the current entry")
            << u"abc"_s << QList<bool>{false, true, false} << 1 << remove << QList<bool>{true} << u"ac"_s
            << QList<bool>{false, false} << -1;
        // Questions run from the bottom up, so the first answer keeps c and the second deletes a.
        // Current b moves from 1 to 0, and c's tick moves with it from 2 to 1.
        QTest::newRow("declined entry keeps its tick")
            << u"abc"_s << QList<bool>{true, false, true} << 1 << remove << QList<bool>{false, true}
            << u"bc"_s << QList<bool>{false, true} << 0;
        QTest::newRow("delete with nothing ticked")
            << u"abc"_s << QList<bool>{false, false, false} << 0 << remove << QList<bool>{} << u"abc"_s
            << QList<bool>{false, false, false} << 0;
    }

    void commandKeepsTicksAndCurrentWithTheirEntries()
    {
        QFETCH(QString, listed);
        QFETCH(QList<bool>, ticks);
        QFETCH(int, current);
        QFETCH(int, command);
        QFETCH(QList<bool>, answers);
        QFETCH(QString, kept);
        QFETCH(QList<bool>, keptTicks);
        QFETCH(int, keptCurrent);

        QCOMPARE(listFiles(listed).size(), listed.size());
        SourceListEditor list(appFolder(), m_prompter);
        list.load();
        for (int i = 0; i < ticks.size(); ++i)
            list.setTicked(i, ticks[i]);
        // A row with -1 leaves the list as load() made it, with no current entry.
        if (current >= 0)
            QVERIFY(list.setCurrent(current));
        m_prompter.answers = answers;

        // Created only after the ticks and the current entry are set, so signals from that
        // preparation cannot enter the count below.
        QSignalSpy changed(&list, &SourceListEditor::changed);
        list.apply(ListCommand(command));
        QCOMPARE(changed.size(), 1); // the window shows the list once, after the command
        // Equal sizes show that one question was asked per ticked entry, and none when nothing was
        // ticked.
        QCOMPARE(m_prompter.questions.size(), answers.size());
        QCOMPARE(list.entries(), files(kept));
        QList<bool> shownTicks;
        for (int i = 0; i < list.entries().size(); ++i)
            shownTicks << list.isTicked(i);
        QCOMPARE(shownTicks, keptTicks);
        QCOMPARE(list.current(), keptCurrent);
        // With current at -1 this also checks that entry(-1) gives an empty string.
        QCOMPARE(list.entry(list.current()), keptCurrent < 0 ? QString() : files(kept).at(keptCurrent));

        // the list file follows what is shown
        SourceListEditor reloaded(appFolder(), m_prompter);
        reloaded.load();
        QCOMPARE(reloaded.entries(), files(kept));
    }

    void dropKeepsCurrentWithItsEntry_data()
    {
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("keptCurrent");
        QTest::addColumn<bool>("written");

        // b is current in a, b, c
        QTest::newRow("new file") << u"x"_s << QList<bool>{} << u"xabc"_s << 2 << true;
        // A file that is already listed is asked about, then moved to the front instead of being
        // listed twice: a, b, c becomes c, a, b, and b goes from 1 to 2.
        QTest::newRow("another listed file") << u"c"_s << QList<bool>{true} << u"cab"_s << 2 << true;
        // Replacing counts as removing the old entry and adding a new one, so current becomes -1
        // even though the same path is still listed.
        QTest::newRow("the current file replaced") << u"b"_s << QList<bool>{true} << u"bac"_s << -1 << true;
        // x is new and goes in without a question; a is listed already and its question is
        // declined. The window then shows x, a, b, c, but nothing is saved, so a reload still
        // gives a, b, c.
        QTest::newRow("declined after a new file")
            << u"xa"_s << QList<bool>{false} << u"xabc"_s << 2 << false;
    }

    void dropKeepsCurrentWithItsEntry()
    {
        QFETCH(QString, dropped);
        QFETCH(QList<bool>, answers);
        QFETCH(QString, shown);
        QFETCH(int, keptCurrent);
        QFETCH(bool, written);

        QCOMPARE(listFiles(u"abc"_s).size(), 3);
        QVERIFY(writeBytes(file(u"x"_s), "x"));
        SourceListEditor list(appFolder(), m_prompter);
        list.load();
        QVERIFY(list.setCurrent(1));
        m_prompter.answers = answers;

        // An empty optional means no save was attempted; a Status inside it is the outcome of a
        // save.
        const std::optional<Status> saved = list.addFiles(files(dropped));
        QCOMPARE(saved.has_value(), written);
        QCOMPARE(m_prompter.questions.size(), answers.size());
        QCOMPARE(list.entries(), files(shown));
        QCOMPARE(list.current(), keptCurrent);

        SourceListEditor reloaded(appFolder(), m_prompter);
        reloaded.load();
        QCOMPARE(reloaded.entries(), files(written ? shown : u"abc"_s));
    }

    // Another run (the command line) changed the list file after the window read it: the
    // window's next change keeps the entry it added and does not bring back the one it removed.
    void changeKeepsAnotherRunsChange_data()
    {
        QTest::addColumn<bool>("drop"); // else delete the ticked entry
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QList<bool>>("keptTicks");
        // The window read a, b, r with b ticked, and the disk now holds c, a, b. The drop puts x
        // in front of the disk's order, so b's tick moves from index 1 to 3.
        QTest::newRow("drop") << true << u"xcab"_s << QList<bool>{false, false, false, true};
        QTest::newRow("delete ticked") << false << u"ca"_s << QList<bool>{false, false};
    }

    void changeKeepsAnotherRunsChange()
    {
        QFETCH(bool, drop);
        QFETCH(QString, shown);
        QFETCH(QList<bool>, keptTicks);
        QCOMPARE(listFiles(u"abr"_s).size(), 3);
        QVERIFY(writeBytes(file(u"x"_s), "x"));
        SourceListEditor list(appFolder(), m_prompter);
        list.load();
        list.setTicked(1, true);
        // Rewrites the list file behind the open editor, which still holds a, b, r from its
        // load().
        QCOMPARE(listFiles(u"cab"_s).size(), 3); // c added, r removed

        if (drop) {
            QVERIFY(list.addFiles(files(u"x"_s)).value());
        } else {
            m_prompter.answers = {true};
            list.apply(ListCommand::DeleteTicked);
        }
        QCOMPARE(list.entries(), files(shown));
        QList<bool> shownTicks;
        for (int i = 0; i < list.entries().size(); ++i)
            shownTicks << list.isTicked(i);
        QCOMPARE(shownTicks, keptTicks);
        // Checks the file as well as the window, since a merge that was only shown would lose the
        // other run's change at the next load.
        QCOMPARE(*readSourceListFile(appFolder()), files(shown));
    }
};

QTEST_GUILESS_MAIN(TestSourceListEditor)
#include "tst_sourcelisteditor.moc"
