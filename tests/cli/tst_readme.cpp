/*
 * Runs the shell examples printed in the README and checks that they still give the output shown
 * there. Console blocks are parsed into commands with expected lines, and the html block becomes a
 * page on a local test server. One bash process runs all the commands, and printed markers cut its
 * output back into steps. Values that change between runs (home folder, server port, current date)
 * are turned back into the README's own before each step is compared.
 */
#include "HttpTestServer.h"
#include "TestSupport.h"
#include "extract/TimeText.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

namespace {

// What README shows: the day its examples run on, the home folder, the page server.
const QString kShownDay = u"2026-12-22"_s;
const QString kShownHome = u"/home/me"_s;
const QString kShownServer = u"127.0.0.1:8080"_s;

struct Step
{
    QString command;
    QStringList expected; // a line ending in "..." matches any line it begins
};

// Every "$ " line of README's console blocks, with the lines shown after it.
QList<Step> readSteps(const QString& readme)
{
    QList<Step> steps;
    bool inConsole = false;
    for (const QString& line : readme.split(u'\n')) {
        if (line.startsWith(u"```"_s)) {
            // The whole line must equal the console fence, so a closing fence or a block in
            // another language switches collecting off.
            inConsole = line == u"```console";
            continue;
        }
        if (!inConsole)
            continue;
        if (line.startsWith(u"$ "_s))
            steps.append(Step{line.mid(2), {}});
        else if (!steps.isEmpty())
            steps.last().expected.append(line);
    }
    return steps;
}

// The page README's web example serves: its html block.
QByteArray readPage(const QString& readme)
{
    const qsizetype start = readme.indexOf(u"```html\n"_s);
    if (start < 0)
        return {};
    // 8 is the length of the opening fence: three backticks, "html" and the newline.
    const qsizetype begin = start + 8;
    return readme.mid(begin, readme.indexOf(u"```"_s, begin) - begin).toUtf8();
}

QString rstrip(QString line)
{
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    return line;
}

bool matches(const QStringList& actual, const QStringList& expected)
{
    // "..." stands for the rest of one line, not for several lines, so the counts must agree
    // first.
    if (actual.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < actual.size(); ++i) {
        const QString want = rstrip(expected[i]);
        // "took 1..." accepts "took 15 ms". Without the dots the lines must be equal once trailing
        // spaces are dropped on both sides.
        if (want.endsWith(u"..."_s) ? !actual[i].startsWith(want.chopped(3)) : rstrip(actual[i]) != want)
            return false;
    }
    return true;
}

} // namespace

class TestReadme : public QObject
{
    Q_OBJECT
private slots:
    void workedExamplesGiveWhatReadmeShows();
};

void TestReadme::workedExamplesGiveWhatReadmeShows()
{
    for (const char* tool : {"bash", "iconv", "od", "printf"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP("README's examples need a POSIX shell with iconv and od");
    }
    const QString readme = QString::fromUtf8(readBytes(QStringLiteral(KORVESTA_README)));
    const QList<Step> steps = readSteps(readme);
    // If the fences no longer parsed there would be no steps, and the comparing loop at the end
    // would pass without checking anything.
    QVERIFY(steps.size() > 10);

    HttpTestServer server;
    const QByteArray page = readPage(readme);
    QVERIFY(!page.isEmpty());
    const QDateTime now = QDateTime::currentDateTime();
    const QString today = normalizeTime(now, TimeForm::Dashed);
    // Tomorrow's page is served too, so that a request made just after midnight still finds one.
    for (const QDateTime& day : {now, now.addDays(1)})
        server.addPage(u"/lhb?date="_s + normalizeTime(day, TimeForm::Dashed), page);
    const QString serverAt = u"127.0.0.1:"_s + QString::number(server.port());

    // One shell runs every step, so that cd and files carry over; markers part the outputs.
    QTemporaryDir home;
    // Error messages join standard output, so they land in the step that caused them.
    QString script = u"exec 2>&1\n"_s;
    // The marker starts with a newline because the output before it may not end in one. The number
    // is filled in before the command is appended, so a percent sign in a command is left alone.
    for (qsizetype i = 0; i < steps.size(); ++i)
        script += u"printf '\\n@@step %1\\n'\n"_s.arg(i) + QString(steps[i].command).replace(kShownServer, serverAt)
            + u'\n';
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home.path());
    environment.insert(u"LANG"_s, u"C.UTF-8"_s);
    environment.insert(u"PATH"_s, QFileInfo(QStringLiteral(KORVESTA_CLI)).absolutePath() + u':'
                                      + environment.value(u"PATH"_s));
    shell.setProcessEnvironment(environment);
    shell.setWorkingDirectory(home.path());
    shell.start(u"bash"_s, {u"-c"_s, script});
    QVERIFY(shell.waitForFinished(120000));

    QString output = QString::fromUtf8(shell.readAllStandardOutput());
    output.replace(u"\r\n"_s, u"\n"_s).replace(home.path(), kShownHome).replace(serverAt, kShownServer);
    output.replace(today, kShownDay);
    // The text before the first marker is part 0, so step i is found in part i + 1. A shell that
    // stops early gives too few parts and fails the size check.
    const QStringList parts = output.split(QRegularExpression(u"\n@@step \\d+\n"_s));
    QCOMPARE(parts.size(), steps.size() + 1);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        QStringList actual = parts[i + 1].split(u'\n');
        // Output ending in a newline splits into one empty string too many. For a silent command
        // that leaves an empty list, which matches a step with no expected lines.
        if (!actual.isEmpty() && actual.last().isEmpty())
            actual.removeLast();
        QVERIFY2(matches(actual, steps[i].expected),
                 qPrintable(u"$ "_s + steps[i].command + u"\n--- README shows:\n"_s + steps[i].expected.join(u'\n')
                            + u"\n--- it gives:\n"_s + actual.join(u'\n')));
    }
}

QTEST_GUILESS_MAIN(TestReadme)
#include "tst_readme.moc"
