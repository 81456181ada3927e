#pragma once

#include "tdx/TaskLog.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace korvesta {

using CancelFlag = std::atomic<bool>;

// A long command of the Workbench, cut where it leaves the Workbench's thread and where it comes
// back. The Workbench makes it on its own thread, taking a snapshot of what the work needs and
// asking its questions then, over the state the window shows. run() does the work on any thread
// and touches nothing but the snapshot and its result; apply() hands the result to the Workbench,
// on the Workbench's thread, and may give the job that follows (a selection is followed by its
// test import). The command line runs both in place; the window runs run() on a worker.
class Job : public QObject
{
    Q_OBJECT
public:
    using Work = std::function<void(Job& job)>;
    using Apply = std::function<std::unique_ptr<Job>(bool cancelled)>;

    Job(Work work, Apply apply);
    ~Job() override;

    void run();
    std::unique_ptr<Job> apply();

    // Safe from any thread; the work checks it inside its fetches and loops.
    void cancel();
    bool isCancelled() const { return m_cancel.load(); }
    const CancelFlag* cancelFlag() const { return &m_cancel; }
    // A job whose cancel stops something of its own (a batch) hears of it here.
    void setOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }

    // From the work: a task line, shown while the work goes on.
    void say(TaskKind kind, const QString& line) { emit taskLines(TaskBlock(kind, line)); }
    // The same as a sink for the work's calls.
    TaskSink sink()
    {
        return [this](TaskBlock&& lines) { emit taskLines(lines); };
    }

    // The job and all that follow it, here and now: the command line's way and the tests'.
    static void runHere(std::unique_ptr<Job> job);

signals:
    void taskLines(const korvesta::TaskBlock& lines);

private:
    Work m_work;
    Apply m_apply;
    CancelFlag m_cancel{false};
    std::function<void()> m_onCancel;
};

} // namespace korvesta
