#include "app/Parallel.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korvesta {

int workerThreads()
{
    static const int threads = [] {
        bool ok = false;
        const int asked = qEnvironmentVariableIntValue("KORVESTA_THREADS", &ok);
        if (ok && asked > 0)
            return std::min(asked, 64);
        return std::max(1, QThread::idealThreadCount());
    }();
    return threads;
}

namespace {

// Set on a thread while it works for the pool: work that asks for the pool again runs on its
// own thread, since the pool is busy with the caller.
thread_local bool t_inPool = false;
thread_local int t_workerIndex = 0;

// Threads started once and kept waiting: a large import hands the pool hundreds of small jobs,
// and starting threads for each would cost more than some of the jobs.
class Pool
{
public:
    explicit Pool(int helpers)
    {
        for (int i = 0; i < helpers; ++i)
            m_threads.emplace_back([this, index = i + 1] {
                t_workerIndex = index;
                serve();
            });
    }
    // Stopped and joined as the process ends: threads left waiting keep a Windows process from
    // ending.
    ~Pool()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    // The pool of this process.
    static Pool& instance()
    {
        static std::mutex made;
        static std::unique_ptr<Pool> pool;
        static qint64 owner = 0;
        const std::lock_guard lock(made);
        if (!pool || owner != QCoreApplication::applicationPid()) {
            // A child made by fork has none of its parent's threads, to stop or to work.
            (void)pool.release();
            pool = std::make_unique<Pool>(workerThreads() - 1);
            owner = QCoreApplication::applicationPid();
        }
        return *pool;
    }

    void run(qsizetype count, const std::function<void(qsizetype)>& work, int helpers)
    {
        const std::lock_guard one(m_oneJob);
        {
            const std::lock_guard lock(m_mutex);
            m_work = &work;
            m_count = count;
            m_next = 0;
            m_wanted = helpers;
            ++m_job;
        }
        m_wake.notify_all();
        t_inPool = true;
        drain();
        t_inPool = false;
        std::unique_lock lock(m_mutex);
        m_wanted = 0; // a helper that wakes only now finds nothing to join
        m_idle.wait(lock, [this] { return m_busy == 0; });
    }

private:
    void drain()
    {
        for (qsizetype i = m_next++; i < m_count; i = m_next++)
            (*m_work)(i);
    }

    void serve()
    {
        t_inPool = true;
        quint64 joined = 0;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || (m_job != joined && m_wanted > 0); });
            if (m_stop)
                return;
            joined = m_job;
            --m_wanted;
            ++m_busy;
            lock.unlock();
            drain();
            lock.lock();
            if (--m_busy == 0)
                m_idle.notify_all();
        }
    }

    std::vector<std::thread> m_threads;
    bool m_stop = false;
    std::mutex m_oneJob; // callers on several threads take turns
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    const std::function<void(qsizetype)>* m_work = nullptr;
    qsizetype m_count = 0;
    std::atomic<qsizetype> m_next{0};
    int m_wanted = 0; // helpers the job may still take
    int m_busy = 0;   // helpers working on the job
    quint64 m_job = 0;
};

} // namespace

int workerIndex()
{
    return t_workerIndex;
}

void parallelFor(qsizetype count, const std::function<void(qsizetype)>& work, qsizetype minPerThread)
{
    const qsizetype threads = std::min<qsizetype>(
        workerThreads(), std::max<qsizetype>(1, count / std::max<qsizetype>(1, minPerThread)));
    if (threads <= 1 || t_inPool) {
        for (qsizetype i = 0; i < count; ++i)
            work(i);
        return;
    }
    Pool::instance().run(count, work, int(threads - 1));
}

void parallelForRanges(qsizetype size, qsizetype perTask, const std::function<void(qsizetype, qsizetype)>& work)
{
    parallelFor((size + perTask - 1) / perTask, [&](qsizetype task) {
        const qsizetype from = task * perTask;
        work(from, std::min(size, from + perTask));
    });
}

void touchRoom(void* data, qsizetype size)
{
    char* const bytes = static_cast<char*>(data);
    parallelForRanges(size, qsizetype(1) << 20,
                      [&](qsizetype from, qsizetype to) { std::memset(bytes + from, 0, size_t(to - from)); });
}

} // namespace korvesta
