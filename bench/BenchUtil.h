#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace korvesta::bench {

// Peak resident memory of this process in MiB (Linux: VmHWM), 0 where unknown.
inline double peakMemoryMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Resident memory of this process now in MiB (Linux: VmRSS), 0 where unknown.
inline double residentMemoryMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Lets a later phase report its own peak: resets VmHWM where the kernel allows it.
inline void resetPeakMemory()
{
#ifdef __GLIBC__
    malloc_trim(0); // what earlier runs freed is given back, so it does not count as this run's
#endif
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// What one measured phase reports: its time, its peak memory and a line of its own.
struct Phase
{
    double seconds = 0;
    double peakMiB = 0;
    QString note;
};

// Runs a phase in a child process of its own where the system allows it (Linux), so the peak
// memory is that of a process doing only this phase, not what earlier phases left behind. The
// child starts as a copy of this process: the caller keeps little in memory when it calls this.
// Elsewhere the phase runs here, with the peak reset before it.
inline Phase runApart(const std::function<Phase()>& phase)
{
#ifdef __linux__
    int pipeEnds[2];
    if (::pipe(pipeEnds) == 0) {
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeEnds[0]);
            const Phase done = phase();
            const QByteArray out = QByteArray::number(done.seconds, 'g', 17) + '\n' + done.note.toUtf8();
            for (qsizetype at = 0; at < out.size();) {
                const ssize_t put = ::write(pipeEnds[1], out.constData() + at, size_t(out.size() - at));
                if (put <= 0)
                    ::_exit(1);
                at += put;
            }
            ::_exit(0);
        }
        ::close(pipeEnds[1]);
        if (child > 0) {
            QByteArray got;
            char buffer[4096];
            for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
                got.append(buffer, n);
            ::close(pipeEnds[0]);
            int status = 0;
            struct rusage usage = {};
            ::wait4(child, &status, 0, &usage);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                qFatal("a measured phase failed");
            const qsizetype lineEnd = got.indexOf('\n');
            Phase result;
            result.seconds = got.left(lineEnd).toDouble();
            result.note = QString::fromUtf8(got.mid(lineEnd + 1));
            result.peakMiB = double(usage.ru_maxrss) / 1024.0; // KiB on Linux
            return result;
        }
        ::close(pipeEnds[0]);
    }
#endif
    resetPeakMemory();
    Phase result = phase();
    result.peakMiB = peakMemoryMiB();
    return result;
}

// Puts everything written so far on disk, so a flush that is timed later does not pay for it.
inline void flushEverything()
{
#ifdef __linux__
    ::sync();
#endif
}

inline double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// "best 2.10x, median 2.31x": a noisy machine shows its best run and its typical one.
inline QString bestAndMedian(QList<double> ratios)
{
    std::sort(ratios.begin(), ratios.end());
    if (ratios.isEmpty())
        return QStringLiteral("no runs");
    return QStringLiteral("best %1x, median %2x")
        .arg(ratios.first(), 0, 'f', 2)
        .arg(ratios.at((ratios.size() - 1) / 2), 0, 'f', 2);
}

inline void print(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace korvesta::bench
