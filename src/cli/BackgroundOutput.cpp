/*
 * Passes byte pieces from the caller to one writer thread through a queue guarded by m_mutex. The
 * single condition variable serves three waits: the writer's for work, write()'s for room and
 * drain()'s for an empty queue, which is why it is signalled with notify_all.
 */
#include "BackgroundOutput.h"

#include "Command.h"

#include <QFileDevice>

namespace korvesta::cli {

namespace {

// What may wait to be written: a few blocks of lines.
constexpr qsizetype kMostQueued = qsizetype(8) << 20;

} // namespace

BackgroundOutput::BackgroundOutput(QTextStream& stream) : m_stream(stream)
{
    if (!stream.device())
        return;
    // what the stream holds goes first
    stream.flush();
    m_thread = std::thread([this] { serve(); });
}

BackgroundOutput::~BackgroundOutput()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        // Set under the lock, or the writer could test its condition, miss the change and then
        // sleep through the notification.
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void BackgroundOutput::write(QList<QByteArray> pieces)
{
    if (!m_thread.joinable()) {
        writeUtf8(m_stream, pieces);
        return;
    }
    std::unique_lock lock(m_mutex);
    // The limit is tested once for each call, not for each piece, so a list larger than the limit
    // still gets in and cannot block itself.
    m_changed.wait(lock, [this] { return m_queued < kMostQueued; });
    for (QByteArray& piece : pieces) {
        m_queued += piece.size();
        m_queue.push_back(std::move(piece));
    }
    lock.unlock();
    m_changed.notify_all();
}

void BackgroundOutput::drain()
{
    if (!m_thread.joinable())
        return;
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queued == 0; });
}

void BackgroundOutput::serve()
{
    QIODevice* const device = m_stream.device();
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty())
            return; // stopped with nothing left
        const QByteArray piece = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        device->write(piece);
        // a file device may hold what it was given
        if (auto* file = qobject_cast<QFileDevice*>(device))
            file->flush();
        lock.lock();
        // Subtracted only after the write, so drain() also waits for the piece that has already
        // left the queue.
        m_queued -= piece.size();
        m_changed.notify_all();
    }
}

} // namespace korvesta::cli
