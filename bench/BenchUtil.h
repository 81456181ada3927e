#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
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
