#pragma once

// Memory figures of this process and timed runs, as the benchmarks print them.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QList>
#include <QString>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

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

// CPU seconds another running process has used so far, from /proc/<pid>/stat; 0 when it cannot
// be read.
inline double processCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // After the command: state is field 3 of the full line, utime 14, stime 15.
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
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

// The two sides of a comparison, each its time per call in milliseconds.
struct Sides
{
    double ours = 0;
    double plain = 0;
};

// Both sides measured alike: one warm-up call each, then `rounds` rounds (made odd) in which the
// side that goes first alternates. In a round each side repeats its call until it has run for at
// least `minMs`, so that figures of a millisecond or less rise above the timer and the scheduler.
// The median round of each side counts.
inline Sides alternatingMedians(
    int rounds, double minMs, const std::function<void()>& ours, const std::function<void()>& plain)
{
    rounds = std::max(1, rounds) | 1;
    const auto repeats = [minMs](double once) {
        return once >= minMs ? 1 : int(minMs / std::max(once, 1e-3)) + 1;
    };
    const int oursRepeats = repeats(ms(ours));
    const int plainRepeats = repeats(ms(plain));
    std::vector<double> a, b;
    const auto run = [](const std::function<void()>& f, int n) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i) {
            f();
        }
        return t.nsecsElapsed() / 1e6 / n;
    };
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            a.push_back(run(ours, oursRepeats));
            b.push_back(run(plain, plainRepeats));
        } else {
            b.push_back(run(plain, plainRepeats));
            a.push_back(run(ours, oursRepeats));
        }
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return Sides{a[a.size() / 2], b[b.size() / 2]};
}

}  // namespace BenchMeasure
