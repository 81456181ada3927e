#pragma once

#include <QByteArray>
#include <QList>
#include <QTextStream>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace korvesta::cli {

// UTF-8 pieces for a stream's device, written in the order given by a thread of its own, so a
// run goes on making its next lines while the system takes the last ones: a history import
// prints half a gigabyte. Streams without a device (the tests') are written at once. Nothing
// else may use the stream before drain() returns.
class BackgroundOutput
{
public:
    explicit BackgroundOutput(QTextStream& stream);
    ~BackgroundOutput();
    BackgroundOutput(const BackgroundOutput&) = delete;
    BackgroundOutput& operator=(const BackgroundOutput&) = delete;

    // Waits while much is still to be written, so that memory stays bounded.
    void write(QList<QByteArray> pieces);
    // Returns once everything given is written.
    void drain();

private:
    void serve();

    QTextStream& m_stream;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_queue;
    qsizetype m_queued = 0; // bytes in the queue and being written
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace korvesta::cli
