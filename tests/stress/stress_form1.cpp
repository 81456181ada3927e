// Drives the main window offscreen through random commands for a while: selections, test
// imports, saves, batches, 停止, the web source dialog, the menu, undo, closing and tearing the
// window down mid-job. Meant to run under ThreadSanitizer and AddressSanitizer
// (scripts/stress_gui.sh); it checks nothing itself beyond finishing, and prints what it did.
//   stress_form1 [ACTIONS=600] [SEED=1]

#include "Fixture.h"
#include "FakeTdxWindows.h"
#include "Form1.h"
#include "Form3.h"
#include "GuiTestSupport.h"
#include "HttpTestServer.h"
#include "MessageBoxPrompter.h"
#include "Workbench.h"

#include <QApplication>
#include <QInputDialog>
#include <QListView>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTextStream>

#include <memory>

using namespace korvesta;
using namespace korvesta::gui;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

namespace {

// Runs the window through a random sequence of commands and prints a tally. run() lays out
// sources, rules and test server pages, installs the hook that answers dialogs, then alternates
// act() with short waits in which queued events are delivered. open() and closeWindow() build and
// drop the prompter, the bench and the form as one set, so act() can swap the whole window in the
// middle of a run. The random draws all come from one seeded generator, which the dialog hook
// shares, so timing can still change what a seed leads to.
QString seriesRows(int rows)
{
    QString text = u"代码|日期|收盘\r\n"_s;
    // Row 519 reads 600019, 2016-07-29, 519. Code and day repeat together every 500 rows, so 20000
    // rows hold 500 distinct pairs, 40 times each, with a different value each time.
    for (int i = 0; i < rows; ++i)
        text += QString::number(600000 + i % 500) + u"|2016-07-"_s + QString::number(10 + i % 20) + u'|'
              + QString::number(i) + u"\r\n"_s;
    return text;
}

// The fixture, the server and the fake windows are declared before the bench and the form, so they
// are destroyed after them; the bench is given a pointer to m_windows.
class Stress
{
public:
    Stress(int actions, quint32 seed) : m_actions(actions), m_random(seed) {}
    int run();

private:
    void open();
    void closeWindow(bool tearDown);
    void act();
    void click(const QString& name);
    QRect rowPlace(int row) const;
    template <class T> T* find(QWidget* parent, const QString& name) const { return parent->findChild<T*>(name); }

    int m_actions;
    QRandomGenerator m_random;
    Fixture m_fixture;
    HttpTestServer m_server;
    FakeTdxWindows m_windows;
    std::unique_ptr<MessageBoxPrompter> m_prompter;
    std::unique_ptr<Workbench> m_bench;
    std::unique_ptr<Form1> m_form;
    QStringList m_entries;
    QMap<QString, int> m_done;
    // Adds up over all the windows of a run, not just the current one.
    int m_jobsFinished = 0;
    // Set by act() after the batch button, cleared by the end of a job or by a new window.
    bool m_inBatch = false;
    qsizetype m_slowAtBatch = 0; // requests for the slow page when the batch began
};

// Builds from the bottom up: the bench needs the prompter and the form needs the bench. The form
// becomes the prompter's parent only afterwards, as it does not exist before.
void Stress::open()
{
    m_prompter = std::make_unique<MessageBoxPrompter>();
    m_bench = std::make_unique<Workbench>(m_fixture.program(), *m_prompter);
    m_bench->setTdxWindows(&m_windows);
    m_bench->setLockWaitMs(200);
    m_form = std::make_unique<Form1>(*m_bench);
    m_prompter->setParentWidget(m_form.get());
    // The form is also the context object, so the connection goes away with it and a new window
    // starts with its own.
    QObject::connect(m_form.get(), &Form1::jobFinished, m_form.get(), [this] {
        ++m_jobsFinished;
        m_inBatch = false;
    });
    m_inBatch = false;
    m_form->show();
    m_form->startUp(m_fixture.tdx());
    ++m_done[u"open"_s];
}

// Either asks the window to close and waits until it is hidden, or destroys it as it stands, job
// and all. Both ways end with the three objects gone, so open() has to follow before the next
// act().
void Stress::closeWindow(bool tearDown)
{
    if (!tearDown) {
        // 停止 and the close both end a fetch at once; the window goes once its job has let go.
        m_form->close();
        // The window may stay visible while its job winds up, and qWait lets the events through
        // that end it. The loop gives up after 15 seconds, 750 steps of 20 ms.
        for (int waited = 0; m_form->isVisible() && waited < 15000; waited += 20)
            QTest::qWait(20);
        ++m_done[u"close"_s];
    } else {
        // The job is asked about now because the form is gone after the reset below.
        ++m_done[m_form->jobRunning() ? u"teardown mid-job"_s : u"teardown"_s];
    }
    // The reverse of open(): each object goes before the one it was built on.
    m_form.reset();
    m_bench.reset();
    m_prompter.reset();
}

// Looks in the window first, then in the web dialog. A missing or hidden widget is passed over
// without a count; a visible one is counted even when it is disabled.
void Stress::click(const QString& name)
{
    QWidget* widget = m_form->findChild<QWidget*>(name);
    if (!widget && m_form->webDialog())
        widget = m_form->webDialog()->findChild<QWidget*>(name);
    if (widget && widget->isVisible()) {
        QTest::mouseClick(widget, Qt::LeftButton);
        ++m_done[name];
    }
}

// The rectangle is in viewport coordinates, which is why act() sends its click to the viewport and
// not to the list itself.
QRect Stress::rowPlace(int row) const
{
    auto* list = find<QListView>(m_form.get(), u"文件列表"_s);
    return list->visualRect(list->model()->index(row, 0));
}

void Stress::act()
{
    auto* list = find<QListView>(m_form.get(), u"文件列表"_s);
    const int rows = list->model()->rowCount();
    // The repeated case labels are weights: a selection comes up 3 times in 14, a batch and 停止
    // twice each, the rest once.
    switch (m_random.bounded(14)) {
    case 0:
    case 1:
    case 2:
        if (rows > 0) {
            const int row = int(m_random.bounded(rows));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPlace(row).center());
            ++m_done[u"select"_s];
        }
        break;
    case 3:
        click(u"Command4"_s); // 测试导入
        break;
    case 4:
        click(u"Command3"_s); // 保存规则
        break;
    case 5:
    case 6:
        // tick a few, the slow page often among them, and start the batch
        for (int row = 0; row < rows; ++row) {
            if (m_random.bounded(2) == 0 && list->isEnabled())
                list->model()->setData(list->model()->index(row, 0), Qt::Checked, Qt::CheckStateRole);
        }
        // Whether the click started a job is read back from the window, since a click alone does
        // not prove it. The count of slow requests taken here is the baseline for the 停止 case.
        if (!m_form->jobRunning()) {
            click(u"一键写入"_s);
            m_inBatch = m_form->jobRunning();
            m_slowAtBatch = m_server.targets().count(u"/slow"_s);
        }
        break;
    case 7:
    case 8:
        // 停止, whatever runs
        if (m_inBatch && m_server.targets().count(u"/slow"_s) > m_slowAtBatch)
            ++m_done[u"停止 while a batch waits for a page"_s];
        // Comes after the test above, because the end of the job clears m_inBatch.
        click(u"stopButton"_s);
        break;
    case 9: {
        click(u"Command7"_s); // 添加网址
        // Asked for after the click, which may be what brings the dialog up.
        Form3* dialog = m_form->webDialog();
        if (dialog && dialog->isVisible()) {
            auto* address = find<QLineEdit>(dialog, u"网址"_s);
            auto* note = find<QLineEdit>(dialog, u"备注"_s);
            if (address->isEnabled()) {
                address->clear();
                typeText(address, m_server.url(m_random.bounded(2) ? u"/day"_s : u"/slow"_s));
                note->clear();
                // Three notes and two addresses make only six different entries, so a long run
                // soon offers one that was added before.
                typeText(note, u"新"_s + QString::number(m_random.bounded(3)));
            }
            click(u"Command1"_s); // 添加
            // About half the time the dialog is left as it is, and later commands then run while
            // it is still open.
            if (dialog->isVisible() && m_random.bounded(2))
                click(u"Command2"_s);
        }
        break;
    }
    case 10: {
        const QString action = QStringList{u"导出规则"_s, u"创建数据号"_s, u"创建字符数据号"_s}.at(int(m_random.bounded(3)));
        // The action is triggered directly, without popping up the menu, so the enabled state and
        // the running job are checked here.
        if (QAction* item = find<QMenu>(m_form.get(), u"菜单"_s)->findChild<QAction*>(action);
            item && item->isEnabled() && !m_form->jobRunning()) {
            item->trigger();
            ++m_done[action];
        }
        break;
    }
    case 11:
        click(u"撤销上次导入"_s);
        break;
    case 12: {
        auto* box = find<QLineEdit>(m_form.get(), u"时间序号"_s);
        if (box->isEnabled()) {
            // With the old text selected, the typed digit replaces it instead of being added to
            // it.
            box->selectAll();
            typeText(box, QString::number(m_random.bounded(4)));
            ++m_done[u"edit"_s];
        }
        break;
    }
    case 13:
        // One in three of these drops the window without closing it, about one action in 42, or
        // some 14 in a run of 600.
        closeWindow(m_random.bounded(3) == 0);
        open();
        break;
    }
}

int Stress::run()
{
    m_fixture.writeCatalogue({{5, 0, u"字符串五"_s}, {7, 1, u"序列七"_s}});
    const QString series = m_fixture.writeText(u"data/series.txt"_s, seriesRows(20000));
    const QString strings = m_fixture.writeText(u"data/strings.txt"_s, u"600000|机构买入|7\r\n000001|卖出|1.5\r\n"_s);
    // Served as UTF-8 and declared so, while the fixture's text files are written in GBK; both
    // encodings are read in one run.
    m_server.addPage(u"/day"_s, seriesRows(300).toUtf8(), 200, "text/plain; charset=utf-8");
    m_server.addSilent(u"/slow"_s); // answers never: only 停止, a close or the time limit end it
    m_server.addPage(u"/gone"_s, "no", 404);
    const QString day = u"【日线】"_s + m_server.url(u"/day"_s);
    const QString slow = u"【慢】"_s + m_server.url(u"/slow"_s);
    const QString gone = u"【无】"_s + m_server.url(u"/gone"_s);
    // Points at the same page as the day source but gets no rule below, so the list holds one
    // entry without any.
    const QString bare = u"【无规则】"_s + m_server.url(u"/day"_s);
    // The columns count from 0: code 0, time 1, value 2, and no string column. The rule for the
    // strings file has no time column and takes its string from column 1.
    m_fixture.writeRule(series, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    m_fixture.writeRule(strings, u"字符串五"_s, u"0"_s, QString(), u"1"_s, u"2"_s);
    for (const QString& web : {day, slow, gone})
        m_fixture.writeRule(web, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    m_fixture.writeSourceList({series, day, slow, strings, gone, bare});

    // Installed before the first window opens, so that dialogs raised from startUp on are answered
    // here and none waits for a person.
    MessageBoxPrompter::setHook([this](QDialog& dialog) {
        ++m_done[u"box"_s];
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            // A box without a Yes button is only a notice and gets Ok; a question gets Yes two
            // times in three.
            if (!(box->standardButtons() & QMessageBox::Yes))
                return int(QMessageBox::Ok);
            return int(m_random.bounded(3) ? QMessageBox::Yes : QMessageBox::No);
        }
        if (auto* input = qobject_cast<QInputDialog*>(&dialog)) {
            // The text is set even when the dialog is then rejected; the numbers run from 100 to
            // 149.
            input->setTextValue(QString::number(100 + m_random.bounded(50)));
            return int(m_random.bounded(2) ? QDialog::Accepted : QDialog::Rejected);
        }
        return int(QDialog::Rejected);
    });

    open();
    for (int i = 0; i < m_actions; ++i) {
        act();
        // From 0 to 249 ms, so commands land at different points of a job.
        QTest::qWait(int(m_random.bounded(250)));
    }
    closeWindow(false);
    // The hook holds a pointer to this object, so it is taken out before the object goes.
    MessageBoxPrompter::setHook({});

    QTextStream out(stdout);
    out << "actions " << m_actions << ", jobs finished " << m_jobsFinished << ", slow page fetched "
        << m_server.targets().count(u"/slow"_s) << " times\n";
    for (auto it = m_done.cbegin(); it != m_done.cend(); ++it)
        out << "  " << it.key() << ": " << it.value() << '\n';
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to come before QApplication, which picks its platform plugin when constructed. A value
    // set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Qt makes its gesture manager with the first scroll area and reads the pointer in every
    // thread's event handling without a lock; made before the test server's thread starts, it is
    // there for that thread, as it is in the program, whose window comes before any thread.
    { QPlainTextEdit first; }
    // Text that is not a number gives 0, and the run then just opens and closes the window.
    const int actions = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 600;
    const quint32 seed = argc > 2 ? QString::fromLocal8Bit(argv[2]).toUInt() : 1;
    // The temporary is destroyed at the end of this statement, so its widgets are gone before the
    // application object.
    return Stress(actions, seed).run();
}
