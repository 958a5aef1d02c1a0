// Throughput of SmtpClient against Postfix's smtp-sink, side by side with Postfix's smtp-source
// against the same sink: the same N messages of S bytes over C parallel connections, one session
// per message (connect, EHLO, MAIL, RCPT, DATA, QUIT) as smtp-source does by default.
//
// Both sides are measured the same way: each is warmed up before its timed run in every round,
// sends for at least the given seconds, and is timed from its first message to its last (the
// smtp-source process is timed from its start, not from the fork). The order of the two sides
// alternates over an odd number of rounds and the median of the per-round ratios is printed last.
// What each side claims is checked against the sink's own counter. CPU seconds per message come
// from getrusage (ours: this process; smtp-source: the reaped child), the sink's CPU from /proc,
// so a reader can see when the single-process sink is the limit.
//
//   bench_smtp_throughput [connections=10] [bytes=10240] [rounds=3] [seconds=20]
//   bench_smtp_throughput --ours N [connections] [bytes]   (our side only, for a profiler)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "BenchMeasure.h"
#include "BenchPeers.h"
#include "SmtpClient.h"

namespace {

using BenchMeasure::statusKb;
using BenchPeers::findProgram;
using BenchPeers::freePort;
using BenchPeers::waitForGreeting;

long statusKbOf(qint64 pid, const char* field)
{
    if (pid <= 0)
        return 0;
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Starts a new peak for VmHWM (Linux: writing 5 to clear_refs resets it to the current RSS).
void resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double seconds(const timeval& a, const timeval& b)
{
    return a.tv_sec + b.tv_sec + (a.tv_usec + b.tv_usec) / 1e6;
}

double cpuSelf()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return seconds(u.ru_utime, u.ru_stime);
}

rusage usageChildren()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u;
}

QByteArray makeMessage(int bytes)
{
    QByteArray m = "From: Bench <bench@example.org>\r\nTo: <sink@example.net>\r\nSubject: throughput\r\n"
                   "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
    const QByteArray line = "The quick brown fox jumps over the lazy dog, again and again and again.\r\n";
    while (m.size() + line.size() <= bytes)
        m += line;
    m += QByteArray(std::max<qsizetype>(0, bytes - m.size() - 2), 'x') + "\r\n";
    return m;
}

// smtp-sink -c: one status line "sess=N quit=N mesg=N", rewritten with CR after each session.
class Sink
{
public:
    bool start(quint16 port)
    {
        QStringList args;
        if (geteuid() == 0)
            args << QStringLiteral("-u") << QStringLiteral("nobody");
        args << QStringLiteral("-c") << QStringLiteral("127.0.0.1:%1").arg(port) << QStringLiteral("256");
        m_process.start(findProgram(QStringLiteral("smtp-sink")), args);
        return m_process.waitForStarted(5000) && waitForGreeting(port, 5000);
    }
    void stop()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }
    // Messages the sink has answered the end of DATA for, so far.
    long messages()
    {
        // The counter is written when a session ends; let the last ones arrive.
        for (int i = 0; i < 20; ++i) {
            m_process.waitForReadyRead(10);
            m_tail = (m_tail + m_process.readAllStandardOutput()).right(256);
        }
        const qsizetype at = m_tail.lastIndexOf("mesg=");
        if (at < 0)
            return 0;
        qsizetype end = at + 5;
        while (end < m_tail.size() && m_tail.at(end) >= '0' && m_tail.at(end) <= '9')
            ++end;
        return m_tail.mid(at + 5, end - at - 5).toLong();
    }
    void drain() { m_tail = (m_tail + m_process.readAllStandardOutput()).right(256); }
    double cpu() const { return BenchMeasure::processCpuSeconds(m_process.processId()); }
    QString error() const { return m_process.errorString(); }

private:
    QProcess m_process;
    QByteArray m_tail;
};

struct Result
{
    long claimed = 0;  // what the side says it sent
    long sinkCount = 0;  // what the sink counted meanwhile
    long failed = 0;
    qint64 ms = 0;
    double cpu = 0;  // the side's own CPU seconds
    double sinkCpu = 0;
    long peakRssKb = 0;
    double rate() const { return ms > 0 ? claimed * 1000.0 / ms : 0; }
};

Result runOurs(Sink& sink, quint16 port, int messages, int connections, const QByteArray& message)
{
    Result r;
    int started = 0, finished = 0;
    QEventLoop loop;
    std::vector<std::unique_ptr<SmtpClient>> clients;
    QString firstError;
    auto startNext = [&](SmtpClient* c) {
        if (started >= messages)
            return;
        ++started;
        if (c->send() != 0) {
            ++r.failed;
            ++finished;
            if (firstError.isEmpty())
                firstError = c->errorText();
        }
    };
    for (int i = 0; i < connections; ++i) {
        auto c = std::make_unique<SmtpClient>();
        c->setHost(QStringLiteral("127.0.0.1"));
        c->setPort(port);
        c->setTimeout(30);
        c->setHeloName(QStringLiteral("bench.example.org"));
        c->setSender(QStringLiteral("bench@example.org"));
        c->setRecipient(QStringLiteral("sink@example.net"));
        c->setMessageData(message);
        SmtpClient* raw = c.get();
        QObject::connect(raw, &SmtpClient::StateChange, raw, [&, raw](int old) {
            if (raw->state() == SmtpClient::StateReady && old == SmtpClient::StateSendingData
                && raw->lastError() == 0)
                ++r.claimed;
            if (raw->state() != SmtpClient::StateDisconnected)
                return;
            // A real owner moves the transcript to its log as it goes.
            raw->setTranscript(QString());
            if (raw->lastError() != 0) {
                ++r.failed;
                if (firstError.isEmpty())
                    firstError = raw->errorText();
            }
            if (++finished >= messages) {
                loop.quit();
                return;
            }
            // The next message from the event loop, not from inside the client's signal.
            QTimer::singleShot(0, raw, [&, raw] { startNext(raw); });
        });
        clients.push_back(std::move(c));
    }
    const long sink0 = sink.messages();
    const double sinkCpu0 = sink.cpu();
    resetPeakRss();
    const double cpu0 = cpuSelf();
    QElapsedTimer t;
    t.start();
    for (auto& c : clients)
        startNext(c.get());
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(15 * 60 * 1000);
    // The sink's counter lines pile up in the pipe while we send; read them now and then.
    QTimer drain;
    QObject::connect(&drain, &QTimer::timeout, [&] { sink.drain(); });
    drain.start(200);
    loop.exec();
    r.ms = t.elapsed();
    r.cpu = cpuSelf() - cpu0;
    r.peakRssKb = statusKb("VmHWM:");
    r.sinkCpu = sink.cpu() - sinkCpu0;
    r.sinkCount = sink.messages() - sink0;
    if (!firstError.isEmpty())
        std::fprintf(stderr, "SmtpClient: first error: %s\n", qPrintable(firstError));
    return r;
}

Result runSource(Sink& sink, quint16 port, int messages, int connections, int bytes)
{
    Result r;
    const long sink0 = sink.messages();
    const double sinkCpu0 = sink.cpu();
    const rusage before = usageChildren();
    QProcess source;
    source.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    QObject::connect(&source, &QProcess::started, [&] { t.start(); });
    source.start(findProgram(QStringLiteral("smtp-source")),
        {QStringLiteral("-m"), QString::number(messages), QStringLiteral("-s"), QString::number(connections),
            QStringLiteral("-l"), QString::number(bytes), QStringLiteral("-f"),
            QStringLiteral("bench@example.org"), QStringLiteral("-t"), QStringLiteral("sink@example.net"),
            QStringLiteral("127.0.0.1:%1").arg(port)});
    // The sink keeps writing its counter while smtp-source runs: keep reading it.
    QEventLoop loop;
    QObject::connect(&source, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&source, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // Its peak memory is sampled while it runs (after a fork the child's own peak would include
    // the pages it shared with us until its exec).
    long peak = 0;
    QTimer drain;
    QObject::connect(&drain, &QTimer::timeout, [&] {
        sink.drain();
        peak = std::max(peak, statusKbOf(source.processId(), "VmHWM:"));
    });
    drain.start(100);
    QTimer::singleShot(15 * 60 * 1000, &loop, &QEventLoop::quit);
    if (source.state() != QProcess::NotRunning || source.waitForStarted(5000))
        loop.exec();
    r.ms = t.isValid() ? t.elapsed() : 0;
    const bool ok = source.state() == QProcess::NotRunning && source.exitStatus() == QProcess::NormalExit
        && source.exitCode() == 0;
    if (!ok) {
        source.kill();
        source.waitForFinished(3000);
        std::fprintf(stderr, "smtp-source failed: %s\n", source.readAll().constData());
    }
    const rusage after = usageChildren();
    r.cpu = seconds(after.ru_utime, after.ru_stime) - seconds(before.ru_utime, before.ru_stime);
    r.peakRssKb = peak;
    r.sinkCpu = sink.cpu() - sinkCpu0;
    r.sinkCount = sink.messages() - sink0;
    // smtp-source tells no count of its own: it claims all when it ends well.
    r.claimed = ok ? messages : 0;
    r.failed = ok ? 0 : messages;
    return r;
}

void print(const char* name, const Result& r)
{
    std::printf("  %-11s %7lld ms %7.0f msg/s  sent %ld (sink counted %ld%s)  CPU %.2f s = %.1f us/msg"
                "  peak RSS %ld kB  sink CPU %.2f s (%.2f cores)\n",
        name, static_cast<long long>(r.ms), r.rate(), r.claimed, r.sinkCount,
        r.sinkCount == r.claimed ? "" : " MISMATCH", r.cpu, r.claimed > 0 ? r.cpu * 1e6 / r.claimed : 0.0,
        r.peakRssKb, r.sinkCpu, r.ms > 0 ? r.sinkCpu * 1000.0 / r.ms : 0.0);
    std::fflush(stdout);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool oursOnly = argc > 1 && QByteArray(argv[1]) == "--ours";
    const int shift = oursOnly ? 2 : 0;
    const int oursOnlyCount = oursOnly && argc > 2 ? QByteArray(argv[2]).toInt() : 0;
    auto arg = [&](int i, int def) { return argc > i + shift ? QByteArray(argv[i + shift]).toInt() : def; };
    const int connections = arg(1, 10);
    const int bytes = arg(2, 10240);
    int rounds = oursOnly ? 1 : arg(3, 3);
    const int minSeconds = oursOnly ? 0 : arg(4, 20);
    if (connections <= 0 || bytes < 200 || rounds <= 0 || minSeconds < 0
        || (oursOnly && oursOnlyCount <= 0)) {
        std::fprintf(stderr,
            "usage: bench_smtp_throughput [connections] [bytes>=200] [rounds] [seconds]\n"
            "       bench_smtp_throughput --ours N [connections] [bytes>=200]\n");
        return 2;
    }
    if (rounds % 2 == 0)
        ++rounds;  // a median of its own needs an odd count

    const quint16 port = freePort();
    Sink sink;
    if (!sink.start(port)) {
        std::fprintf(stderr, "smtp-sink did not start: %s\n", qPrintable(sink.error()));
        return 1;
    }
    const QByteArray message = makeMessage(bytes);

    if (oursOnly) {
        runOurs(sink, port, std::min(500, oursOnlyCount), connections, message);
        const Result r = runOurs(sink, port, oursOnlyCount, connections, message);
        print("SmtpClient", r);
        sink.stop();
        return r.failed == 0 && r.claimed == oursOnlyCount && r.sinkCount == r.claimed ? 0 : 1;
    }

    // Calibration: both sides' rates decide one message count that keeps the faster side busy
    // for the whole minimum time; both then send exactly that many.
    const int probe = 2000;
    runOurs(sink, port, 500, connections, message);
    runSource(sink, port, 500, connections, bytes);
    const Result calOurs = runOurs(sink, port, probe, connections, message);
    const Result calSource = runSource(sink, port, probe, connections, bytes);
    const double fastest = std::max(calOurs.rate(), calSource.rate());
    const int messages = std::max(probe, static_cast<int>(fastest * (minSeconds + 2)));
    const int warmUp = std::max(200, messages / 20);
    std::printf("%d messages of %d bytes over %d connections to smtp-sink on 127.0.0.1:%u, %d rounds "
                "(calibration: SmtpClient %.0f, smtp-source %.0f msg/s)\n",
        messages, bytes, connections, port, rounds, calOurs.rate(), calSource.rate());

    bool countsOk = true;
    std::vector<double> ratios, cpuRatios;
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d (%s first)\n", round + 1, round % 2 == 0 ? "SmtpClient" : "smtp-source");
        Result ours, source;
        for (int side = 0; side < 2; ++side) {
            const bool oursNow = (side == 0) == (round % 2 == 0);
            if (oursNow) {
                runOurs(sink, port, warmUp, connections, message);
                ours = runOurs(sink, port, messages, connections, message);
                print("SmtpClient", ours);
            } else {
                runSource(sink, port, warmUp, connections, bytes);
                source = runSource(sink, port, messages, connections, bytes);
                print("smtp-source", source);
            }
        }
        countsOk = countsOk && ours.failed == 0 && ours.claimed == messages && ours.sinkCount == messages
            && source.failed == 0 && source.sinkCount == messages;
        ratios.push_back(source.rate() > 0 ? ours.rate() / source.rate() : 0);
        cpuRatios.push_back(source.cpu > 0 ? ours.cpu / source.cpu : 0);
        std::printf(
            "  ratio %.2f, CPU per message SmtpClient / smtp-source %.2f\n", ratios.back(), cpuRatios.back());
    }
    sink.stop();
    if (!countsOk)
        std::printf("COUNTS DO NOT MATCH: see the rounds above\n");
    std::printf(
        "median CPU per message SmtpClient / smtp-source: %.2f (target at most 1.0)\n", median(cpuRatios));
    std::printf(
        "median ratio SmtpClient / smtp-source (messages/s): %.2f (target at least 1.0)\n", median(ratios));
    return countsOk ? 0 : 1;
}
