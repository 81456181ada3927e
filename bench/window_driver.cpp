// Drives the real main window as a user does and measures what the user feels: how long each
// command takes until the window shows its result, the longest time the event loop could not
// run (a timer ticking every 2 ms notices), and the peak memory. Run offscreen by
// bench/window.sh; never by CTest.
//   window_driver steps APP_FOLDER   start-up, then select entry 1, test it, import everything
//   window_driver lines APP_FOLDER   start-up, then import everything; memory per task line
// Each result is one line "RESULT name=value ..." for the script.
#include "BenchUtil.h"
#include "Form1.h"
#include "Prompter.h"
#include "Workbench.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QListView>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

using namespace korvesta;
using namespace korvesta::bench;
using namespace Qt::StringLiterals;

namespace {

// Says yes and prints what it is told: a modal box would stop the run.
class YesPrompter final : public Prompter
{
public:
    void inform(const QString& text) override { print(u"message: "_s + text); }
    bool ask(const QString& text) override
    {
        print(u"question, answered yes: "_s + text);
        return true;
    }
    std::optional<QString> input(const QString&, const QString&) override { return std::nullopt; }
};

// The longest pause of the event loop since the last reset, seen by a fast timer.
class GapMeter
{
public:
    GapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    void reset()
    {
        m_last = m_clock.nsecsElapsed();
        m_longest = 0;
    }
    double longestMs() const { return double(std::max(m_longest, m_clock.nsecsElapsed() - m_last)) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

template <typename T>
T* child(QWidget& window, const QString& name)
{
    T* found = window.findChild<T*>(name);
    if (!found)
        qFatal("the window has no %s", qPrintable(name));
    return found;
}

// Runs one command and waits until its job is done, the window shows it and the event loop has
// run freely for a while, so a freeze that comes after the job (showing a large text) counts.
void measure(gui::Form1& window, GapMeter& gaps, const QString& name, const std::function<void()>& command)
{
    constexpr int kSettleMs = 500;
    resetPeakMemory();
    gaps.reset();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    double doneSeconds = -1;
    const QMetaObject::Connection done = QObject::connect(&window, &gui::Form1::jobFinished, &loop, [&] {
        doneSeconds = seconds(clock);
        QTimer::singleShot(kSettleMs, &loop, &QEventLoop::quit);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { qFatal("%s did not end in 30 minutes", qPrintable(name)); });
    guard.start(30 * 60 * 1000);
    command();
    loop.exec();
    QObject::disconnect(done);
    print(QStringLiteral("RESULT phase=%1 seconds=%2 gap_ms=%3 peak_mib=%4 rss_mib=%5")
              .arg(name)
              .arg(doneSeconds, 0, 'f', 3)
              .arg(gaps.longestMs(), 0, 'f', 1)
              .arg(peakMemoryMiB(), 0, 'f', 0)
              .arg(residentMemoryMiB(), 0, 'f', 0));
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 3 || (qstrcmp(argv[1], "steps") != 0 && qstrcmp(argv[1], "lines") != 0)) {
        std::fputs("usage: window_driver steps|lines APP_FOLDER\n", stderr);
        return 2;
    }
    const bool lines = qstrcmp(argv[1], "lines") == 0;
    YesPrompter prompter;
    Workbench bench(QString::fromLocal8Bit(argv[2]), prompter);
    gui::Form1 window(bench);
    window.show();
    GapMeter gaps;

    // Start-up selects entry 0 and test-imports it after a second, as the window does.
    measure(window, gaps, u"startup"_s, [&] { window.startUp(); });
    auto* sources = child<QListView>(window, u"文件列表"_s);
    auto* tasks = child<QListView>(window, u"任务完成度"_s);
    const auto importAll = [&] {
        child<QPushButton>(window, u"操作按钮_0"_s)->click(); // 全选
        child<QPushButton>(window, u"一键写入"_s)->click();
    };
    if (!lines) {
        measure(window, gaps, u"select"_s, [&] {
            sources->selectionModel()->setCurrentIndex(sources->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
        });
        measure(window, gaps, u"test"_s, [&] { child<QPushButton>(window, u"Command4"_s)->click(); });
        measure(window, gaps, u"import"_s, importAll);
        print(QStringLiteral("RESULT task_lines=%1").arg(tasks->model()->rowCount()));
        return 0;
    }

    malloc_trim(0);
    const double before = residentMemoryMiB();
    measure(window, gaps, u"import"_s, importAll);
    malloc_trim(0); // what the batch freed is not the lines' memory
    const double after = residentMemoryMiB();
    const QAbstractItemModel* model = tasks->model();
    const qint64 count = model->rowCount();
    qint64 utf16 = 0;
    qint64 utf8 = 0;
    for (int row = 0; row < count; ++row) {
        const QString line = model->index(row, 0).data().toString();
        utf16 += 2 * line.size();
        utf8 += line.toUtf8().size();
    }
    const double perLine = count > 0 ? (after - before) * 1048576.0 / double(count) : 0;
    print(QStringLiteral("RESULT task_lines=%1 rss_before_mib=%2 rss_after_mib=%3 bytes_per_line=%4 "
                         "utf8_text_per_line=%5 utf16_text_per_line=%6")
              .arg(count)
              .arg(before, 0, 'f', 0)
              .arg(after, 0, 'f', 0)
              .arg(perLine, 0, 'f', 1)
              .arg(count > 0 ? double(utf8) / double(count) : 0, 0, 'f', 1)
              .arg(count > 0 ? double(utf16) / double(count) : 0, 0, 'f', 1));
    return 0;
}
