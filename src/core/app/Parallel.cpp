#include "app/Parallel.h"

#include <QThread>

#include <algorithm>
#include <atomic>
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

void parallelFor(qsizetype count, const std::function<void(qsizetype)>& work, qsizetype minPerThread)
{
    const qsizetype threads = std::min<qsizetype>(
        workerThreads(), std::max<qsizetype>(1, count / std::max<qsizetype>(1, minPerThread)));
    if (threads <= 1) {
        for (qsizetype i = 0; i < count; ++i)
            work(i);
        return;
    }
    std::atomic<qsizetype> next{0};
    const auto run = [&] {
        for (qsizetype i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(threads - 1));
    for (qsizetype t = 1; t < threads; ++t)
        helpers.emplace_back(run);
    run();
    for (std::thread& helper : helpers)
        helper.join();
}

} // namespace korvesta
