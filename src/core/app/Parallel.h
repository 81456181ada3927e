#pragma once

#include <QtGlobal>

#include <functional>

namespace korvesta {

// How many threads independent work may use: the cores this process may run on, or
// KORVESTA_THREADS where it is set (1 runs everything on the calling thread).
int workerThreads();
// Which of those threads runs the calling code, from 0 to workerThreads() - 1: the pool's own
// threads are 1 on, every other thread 0. Work on the pool keeps state per thread by it without a
// lock, since the threads working for one caller never share an index.
int workerIndex();

// Runs work(i) for every i in [0, count) on up to workerThreads() threads, the caller's among
// them, and returns when all are done. Items are handed out one at a time, so uneven items
// spread evenly; work must not depend on the order in which items run.
void parallelFor(qsizetype count, const std::function<void(qsizetype)>& work, qsizetype minPerThread = 1);
// The same for [0, size) cut into ranges of perTask items: work(from, to) for each range.
void parallelForRanges(qsizetype size, qsizetype perTask, const std::function<void(qsizetype, qsizetype)>& work);

// Writes zeros over the size bytes at data, a large room on the pool. The system fills fresh
// pages one at a time where they are first touched: tens of megabytes a thread is about to
// write are touched here first, on every core.
void touchRoom(void* data, qsizetype size);

} // namespace korvesta
