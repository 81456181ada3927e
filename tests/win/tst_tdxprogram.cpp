#include "Fixture.h"
#include "ScriptedPrompter.h"
#include "Workbench.h"
#include "WorkbenchSupport.h"
#include "app/Files.h"
#include "tdx/TdxWindows.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

namespace {

struct Received
{
    double ms = 0;
    QString line;     // window, message, wParam, lParam, post or send
    bool imported{}; // whether the import's file was there when the message came
};

// The commands and close requests the fake TongDaXin logged, in the order it received them.
QList<Received> receivedCommands(const QString& logPath)
{
    QFile log(logPath);
    QList<Received> commands;
    if (!log.open(QIODevice::ReadOnly))
        return commands;
    for (const QByteArray& raw : log.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(raw).split(u' ');
        if (fields.size() == 7 && (fields[2] == u"0x0111"_s || fields[2] == u"0x0112"_s))
            commands.append({fields[0].toDouble(), fields.mid(1, 5).join(u' '), fields[6] == u"present"_s});
    }
    return commands;
}

// The system's windows, with each post noted where the batch makes it.
class NotedWindows final : public TdxWindows
{
public:
    explicit NotedWindows(QStringList& events) : m_events(events) {}
    Handle findTopLevel(const QString& windowClass, const QString& title) override
    {
        return m_system->findTopLevel(windowClass, title);
    }
    Handle findChild(Handle parent, const QString& windowClass) override
    {
        return m_system->findChild(parent, windowClass);
    }
    bool post(Handle window, quint32 message, quintptr wParam, qintptr lParam) override
    {
        m_events.append(u"post 0x%1 %2 %3"_s.arg(uint(message), 4, 16, QChar(u'0')).arg(wParam).arg(lParam));
        return m_system->post(window, message, wParam, lParam);
    }

private:
    std::unique_ptr<TdxWindows> m_system = makeSystemTdxWindows();
    QStringList& m_events;
};

} // namespace

// The Win32 window layer against a running program that has TongDaXin's windows.
class TestTdxProgram : public QObject
{
    Q_OBJECT
private slots:
    void batchTalksToTongDaXin()
    {
        Fixture fixture;
        fixture.writeCatalogue({{7, 1, u"序列七"_s}});
        const QString source = fixture.writeText(u"data/series.txt"_s, u"代码|日期|收盘\r\n600000|2016-07-22|14.5\r\n"_s);
        fixture.writeRule(source, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
        fixture.writeSourceList({source});
        const QString imported = fixture.signalsDir() + u"/signals_user_7/1_600000.dat"_s;

        QTemporaryDir logDir;
        const QString logPath = logDir.filePath(u"messages.log"_s);
        QProcess tdx;
        tdx.start(QStringLiteral(KORVESTA_FAKE_TDX), {logPath, QDir::toNativeSeparators(imported)});
        QVERIFY2(tdx.waitForStarted(), qPrintable(tdx.errorString()));
        const auto ready = [&] {
            QFile log(logPath);
            return log.open(QIODevice::ReadOnly) && log.readAll().contains("ready\n");
        };
        QVERIFY2(QTest::qWaitFor(ready, 20000), tdx.readAllStandardError().constData());

        // The pauses are noted among the posts, and still taken, so TongDaXin gets its time.
        QStringList sent;
        NotedWindows windows(sent);
        setSleeper([&](int ms) {
            sent.append(u"delay "_s + QString::number(ms));
            QThread::msleep(ulong(ms));
        });
        ScriptedPrompter prompter;
        Workbench bench(fixture.program(), prompter);
        bench.setTdxWindows(&windows);
        bench.startUp(fixture.tdx());
        bench.sources().setTicked(0, true);
        test::batchImport(bench);
        setSleeper({});
        QVERIFY(QFile::exists(imported));

        // Posting does not wait for the program, so its log may lag behind a little.
        QVERIFY(QTest::qWaitFor([&] { return receivedCommands(logPath).size() >= 4; }, 10000));
        QTest::qWait(200);
        tdx.kill();
        tdx.waitForFinished();

        const QList<Received> commands = receivedCommands(logPath);
        QStringList lines;
        for (const Received& command : commands)
            lines << command.line;
        // Posted, all of them: a busy TongDaXin must not hold up the batch.
        const QString close = u"manager 0x0112 61536 0 post"_s;
        QCOMPARE(lines, (QStringList{close, u"target 0x0111 33048 0 post"_s, close, u"target 0x0111 7090 0 post"_s}));
        // TongDaXin gets a second after the first command before its manager is closed, then a
        // short pause before the second command. The pauses are checked where they are made: a
        // posted message is logged when the program gets to it, so the gaps in its log can be
        // shorter than the pauses (6.6 ms for the 10 ms one, under Wine).
        QCOMPARE(sent, (QStringList{u"post 0x0112 61536 0"_s, u"post 0x0111 33048 0"_s, u"delay 1000"_s,
                                    u"post 0x0112 61536 0"_s, u"delay 10"_s, u"post 0x0111 7090 0"_s}));
        // The commands come once the import is written. (When the first close is handled, the
        // import may or may not have begun: it was posted, not waited for.)
        for (qsizetype i = 1; i < commands.size(); ++i)
            QVERIFY2(commands[i].imported, qPrintable(commands[i].line));
    }
};

QTEST_GUILESS_MAIN(TestTdxProgram)
#include "tst_tdxprogram.moc"
