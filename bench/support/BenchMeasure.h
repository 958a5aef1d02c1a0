#pragma once

// Memory figures of this process and timed runs, as the benchmarks print them.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>

#include <malloc.h>

#include <algorithm>
#include <functional>

namespace BenchMeasure {

// A "VmRSS:"-style line of /proc/self/status, in KB; -1 when it cannot be read.
inline long statusKb(const char* field)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray name(field);
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(name)) {
            return line.mid(name.size()).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

inline long rssKb()
{
    return statusKb("VmRSS:");
}

// The heap in use, in KB. RSS also counts what the allocator keeps after a free: the freed
// blocks of a large sort stay in the process, for the next allocations. mallinfo2() describes the
// main thread's arena, where the benchmarks do their work.
inline long heapKb()
{
    const struct mallinfo2 mi = mallinfo2();
    return long((mi.uordblks + mi.hblkhd) / 1024);
}

// The time one call of `f` takes, in milliseconds.
inline double ms(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

// Best of `rounds`, for figures of a millisecond or less.
inline double best(int rounds, const std::function<void()>& f)
{
    double b = 1e12;
    for (int i = 0; i < rounds; ++i) {
        b = std::min(b, ms(f));
    }
    return b;
}

}  // namespace BenchMeasure
