// Throughput of the sending queue (WodQueue) against Postfix's smtp-sink, side by side in the same
// run with smtp-source sending messages of the same size over the same number of sessions (one
// message per session, as the queue sends). For every size and
// connection count there are an odd number of rounds; in each both sides are warmed up, then each is
// timed over at least the given seconds (whole batches of the given message count), the side that
// goes first alternating from round to round; each side's count is checked against what the sink
// received, and the median of the rounds' ratios is printed last.
// Afterwards the queue's RSS after 10,000 and after 100,000 messages shows whether memory stays flat.
//
//   bench_queue [messages=10000] [seconds=20] [sizes=10240,512000] [connections=1,10,50] [flat=100000]
//               [rounds=3]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "WodQueue.h"

namespace {

QString findProgram(const QString& name)
{
    for (const QString& dir :
        {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/usr/lib/postfix/sbin")}) {
        if (QFile::exists(dir + QChar('/') + name))
            return dir + QChar('/') + name;
    }
    return name;
}

quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return s.serverPort();
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

long statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

double selfCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The part of it spent in user space (the rest is the kernel's, mostly the sockets').
double selfUserCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6;
}

double childrenUserCpu()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6;
}

double childrenCpu()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// smtp-sink with its -c counters; only the latest status line is kept.
class Sink
{
public:
    bool start()
    {
        m_port = freePort();
        QStringList args;
        if (geteuid() == 0)
            args << QStringLiteral("-u") << QStringLiteral("nobody");
        args << QStringLiteral("-c") << QStringLiteral("127.0.0.1:%1").arg(m_port) << QStringLiteral("1000");
        // Its counters go to a file: a pipe that nobody reads while smtp-source runs would stall it.
        m_counters = m_dir.filePath(QStringLiteral("sink.out"));
        m_process.setStandardOutputFile(m_counters);
        m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("sink.err")));
        m_process.start(findProgram(QStringLiteral("smtp-sink")), args);
        if (!m_process.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100; ++i) {
            QTcpSocket s;
            s.connectToHost(QStringLiteral("127.0.0.1"), m_port);
            if (s.waitForConnected(200) && s.waitForReadyRead(500) && s.readAll().startsWith("220"))
                return true;
            pause(50);
        }
        return false;
    }
    void stop()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }
    quint16 port() const { return m_port; }
    // Messages whose end of data the sink has answered so far.
    int messages()
    {
        QFile f(m_counters);
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        if (f.size() > 512)
            f.seek(f.size() - 512);
        const QByteArray tail = f.readAll();
        const qsizetype at = tail.lastIndexOf("mesg=");
        if (at < 0)
            return 0;
        qsizetype end = at + 5;
        while (end < tail.size() && tail[end] >= '0' && tail[end] <= '9')
            ++end;
        return tail.mid(at + 5, end - at - 5).toInt();
    }
    // Waits until the count stops moving (the sink prints its counters a little late).
    int settledMessages()
    {
        int last = -1, now = messages();
        for (int i = 0; i < 40 && now != last; ++i) {
            pause(100);
            last = now;
            now = messages();
        }
        return now;
    }

private:
    QProcess m_process;
    QTemporaryDir m_dir;
    QString m_counters;
    quint16 m_port = 0;
};

struct Side
{
    qint64 messages = 0;  // handed over / asked for
    qint64 counted = 0;  // what that side itself counted as sent
    qint64 received = 0;  // what the sink counted
    qint64 ms = 0;
    double cpu = 0;
    double userCpu = 0;  // the part of cpu spent in user space
    double rate() const { return ms > 0 ? messages * 1000.0 / ms : 0; }
};

// One round through one queue: n messages, then the end of the run as the engine does it.
qint64 queueRound(WodQueue& q, const QString& file, int n, qint64& sent)
{
    qint64 finished = 0;
    const auto c1 = QObject::connect(&q, &WodQueue::MessageFinished,
        [&](const QString&, qint32, qint32, int outcome, qint32 number, const QString& text) {
            ++finished;
            if (outcome == WodQueue::OutcomeSent)
                ++sent;
            else
                std::fprintf(stderr, "not sent (%d): %d %s\n", outcome, number, qPrintable(text));
        });
    qint64 handed = 0;
    for (int i = 0; i < n; ++i) {
        if (q.SendMessage(file, 1, i, QStringLiteral("sink@example.net")) == 0)
            ++handed;
    }
    // AllDone waits a little inside, so this loop does not spin.
    while (!q.AllDone() || finished < handed) { }
    QObject::disconnect(c1);
    return handed;
}

std::unique_ptr<WodQueue> makeQueue(quint16 port, int connections)
{
    auto q = std::make_unique<WodQueue>();
    WodQueue::Route relay;
    relay.host = QStringLiteral("127.0.0.1");
    relay.port = port;
    WodQueue::Options o;
    o.timeout = 30;
    o.connections = connections;
    o.dnsServer = QStringLiteral("127.0.0.1");
    o.useCache = true;
    o.loginDomain = QStringLiteral("bench.example.org");
    q->SetSmtpServer(relay, std::nullopt, o);
    q->SetSender(QStringLiteral("bench@example.org"));
    return q;
}

Side runQueue(Sink& sink, const QString& file, int n, int connections, double minSeconds)
{
    Side s;
    auto q = makeQueue(sink.port(), connections);
    const int before = sink.settledMessages();
    const double cpu0 = selfCpu(), user0 = selfUserCpu();
    QElapsedTimer t;
    t.start();
    do {
        s.messages += queueRound(*q, file, n, s.counted);
    } while (t.elapsed() < minSeconds * 1000);
    s.ms = t.elapsed();
    s.cpu = selfCpu() - cpu0;
    s.userCpu = selfUserCpu() - user0;
    s.received = sink.settledMessages() - before;
    return s;
}

// The header lines smtp-source writes itself before a body of -l bytes ("From:", "To:", "Date:",
// "Message-Id:", the blank line), about the size of the queue's file's own headers: its body is
// the rest of the file, so both sides send the same number of bytes. Reading the file with -F
// instead costs smtp-source several times the CPU of sending it, which is not what is compared.
constexpr qint64 headerBytes = 130;

Side runSource(Sink& sink, int n, int connections, const QString& file, double minSeconds)
{
    Side s;
    const int before = sink.settledMessages();
    const double cpu0 = childrenCpu(), user0 = childrenUserCpu();
    QElapsedTimer t;
    t.start();
    do {
        QProcess source;
        source.setProcessChannelMode(QProcess::MergedChannels);
        source.start(findProgram(QStringLiteral("smtp-source")),
            {QStringLiteral("-m"), QString::number(n), QStringLiteral("-s"), QString::number(connections),
                QStringLiteral("-l"),
                QString::number(std::max<qint64>(0, QFileInfo(file).size() - headerBytes)),
                QStringLiteral("-f"), QStringLiteral("bench@example.org"), QStringLiteral("-t"),
                QStringLiteral("sink@example.net"), QStringLiteral("127.0.0.1:%1").arg(sink.port())});
        if (!source.waitForFinished(30 * 60 * 1000) || source.exitCode() != 0) {
            std::fprintf(stderr, "smtp-source failed: %s\n", source.readAll().constData());
            break;
        }
        s.messages += n;
        s.counted += n;
    } while (t.elapsed() < minSeconds * 1000);
    s.ms = t.elapsed();
    s.cpu = childrenCpu() - cpu0;
    s.userCpu = childrenUserCpu() - user0;
    s.received = sink.settledMessages() - before;
    return s;
}

QString writeMessage(const QString& dir, int bytes)
{
    QByteArray m =
        "From: Bench <bench@example.org>\r\nTo: <sink@example.net>\r\nSubject: queue throughput\r\n"
        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
    const QByteArray line = "The quick brown fox jumps over the lazy dog, again and again and again.\r\n";
    while (m.size() + line.size() <= bytes)
        m += line;
    m += QByteArray(std::max<qsizetype>(0, bytes - m.size() - 2), 'x') + "\r\n";
    const QString path = QDir(dir).filePath(QStringLiteral("m%1.eml").arg(bytes));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(m) != m.size())
        return {};
    return path;
}

QList<int> intList(const char* arg, QList<int> fallback)
{
    if (!arg)
        return fallback;
    QList<int> out;
    for (const QByteArray& p : QByteArray(arg).split(','))
        out << p.toInt();
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int messages = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const double seconds = argc > 2 ? QByteArray(argv[2]).toDouble() : 20;
    const QList<int> sizes = intList(argc > 3 ? argv[3] : nullptr, {10240, 512000});
    const QList<int> connectionCounts = intList(argc > 4 ? argv[4] : nullptr, {1, 10, 50});
    const int flat = argc > 5 ? QByteArray(argv[5]).toInt() : 100000;
    int rounds = argc > 6 ? QByteArray(argv[6]).toInt() : 3;
    // An odd number of rounds, so that the median is one round's ratio.
    if (rounds > 0 && rounds % 2 == 0)
        ++rounds;
    if (messages <= 0 || seconds < 0 || rounds <= 0) {
        std::fprintf(
            stderr, "usage: bench_queue [messages] [seconds] [sizes] [connections] [flat] [rounds]\n");
        return 2;
    }
    QTemporaryDir dir;
    Sink sink;
    if (!dir.isValid() || !sink.start()) {
        std::fprintf(stderr, "cannot start smtp-sink\n");
        return 1;
    }
    bool countsOk = true;
    QList<QString> ratios;
    for (const int bytes : sizes) {
        const QString file = writeMessage(dir.path(), bytes);
        for (const int connections : connectionCounts) {
            std::printf("\n%d messages a round of %d bytes over %d connections, at least %.0f s a side\n",
                messages, bytes, connections, seconds);
            // Rounds in alternating order; each round warms both sides up first. The median of the
            // rounds' ratios stands for the configuration.
            QList<double> roundRatios, cpuRatios;
            for (int round = 0; round < rounds; ++round) {
                runQueue(sink, file, std::min(messages, 500), connections, 0);
                runSource(sink, std::min(messages, 500), connections, file, 0);
                Side queue, source;
                if (round % 2 == 0) {
                    queue = runQueue(sink, file, messages, connections, seconds);
                    source = runSource(sink, messages, connections, file, seconds);
                } else {
                    source = runSource(sink, messages, connections, file, seconds);
                    queue = runQueue(sink, file, messages, connections, seconds);
                }
                std::printf(" round %d (%s first)\n", round + 1, round % 2 == 0 ? "WodQueue" : "smtp-source");
                for (const auto& [name, s] : {std::pair<const char*, Side&>{"WodQueue   ", queue},
                         std::pair<const char*, Side&>{"smtp-source", source}}) {
                    std::printf(
                        "  %s %8lld messages in %6lld ms  %8.0f messages/s  CPU %6.2f s (%.2f cores,"
                        " %.0f us/message, %.0f of them in user space)  sent %lld  sink received %lld\n",
                        name, static_cast<long long>(s.messages), static_cast<long long>(s.ms), s.rate(),
                        s.cpu, s.ms > 0 ? s.cpu * 1000.0 / s.ms : 0.0,
                        s.messages > 0 ? s.cpu * 1e6 / s.messages : 0.0,
                        s.messages > 0 ? s.userCpu * 1e6 / s.messages : 0.0,
                        static_cast<long long>(s.counted), static_cast<long long>(s.received));
                    if (s.counted != s.messages || s.received != s.messages) {
                        countsOk = false;
                        std::printf("  COUNT MISMATCH for %s\n", name);
                    }
                }
                roundRatios << (source.rate() > 0 ? queue.rate() / source.rate() : 0);
                // CPU a message: the queue's whole process against smtp-source's.
                const double queueCpu = queue.messages > 0 ? queue.cpu / queue.messages : 0;
                const double sourceCpu = source.messages > 0 ? source.cpu / source.messages : 0;
                cpuRatios << (sourceCpu > 0 ? queueCpu / sourceCpu : 0);
                std::printf("  ratio WodQueue / smtp-source: %.2f (CPU a message %.2f)\n", roundRatios.last(),
                    cpuRatios.last());
            }
            std::sort(roundRatios.begin(), roundRatios.end());
            std::sort(cpuRatios.begin(), cpuRatios.end());
            const double ratio = roundRatios.value(roundRatios.size() / 2);
            const double cpuRatio = cpuRatios.value(cpuRatios.size() / 2);
            std::printf("  median ratio over %d rounds: %.2f (CPU a message %.2f, from %.2f to %.2f)\n",
                rounds, ratio, cpuRatio, cpuRatios.first(), cpuRatios.last());
            ratios << QStringLiteral("%1 B x %2: %3 (CPU a message %4)")
                          .arg(bytes)
                          .arg(connections)
                          .arg(ratio, 0, 'f', 2)
                          .arg(cpuRatio, 0, 'f', 2);
        }
    }

    // Memory over a long run: one queue, 10 connections, 10 kB messages.
    if (flat > 0) {
        const QString file = writeMessage(dir.path(), 10240);
        auto q = makeQueue(sink.port(), 10);
        qint64 sent = 0, handed = 0;
        long rssAt10k = 0;
        const int before = sink.settledMessages();
        while (handed < flat) {
            handed += queueRound(*q, file, std::min<qint64>(10000, flat - handed), sent);
            if (rssAt10k == 0)
                rssAt10k = statusKb("VmRSS:");
        }
        const long rssEnd = statusKb("VmRSS:");
        const int received = sink.settledMessages() - before;
        std::printf(
            "\nlong run: %lld messages, sent %lld, sink received %d; RSS after 10,000 %ld kB, after %lld"
            " %ld kB (%.2fx); peak RSS %ld kB\n",
            static_cast<long long>(handed), static_cast<long long>(sent), received, rssAt10k,
            static_cast<long long>(handed), rssEnd, rssAt10k > 0 ? double(rssEnd) / rssAt10k : 0.0,
            statusKb("VmHWM:"));
        if (sent != handed || received != handed)
            countsOk = false;
    }
    sink.stop();
    std::printf("\npeak RSS %ld kB; counts %s\n", statusKb("VmHWM:"), countsOk ? "checked" : "MISMATCH");
    std::printf("median ratios (target at least 0.90 at 10 connections; CPU a message WodQueue / smtp-source "
                "in brackets): %s\n",
        qPrintable(ratios.join(QStringLiteral("; "))));
    return countsOk ? 0 : 1;
}
