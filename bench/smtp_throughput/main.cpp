// Throughput of SmtpClient against Postfix's smtp-sink, side by side with smtp-source against the
// same sink: N messages of S bytes over C parallel connections, one session per message (connect,
// EHLO, MAIL, RCPT, DATA, QUIT) as smtp-source does by default.
//
//   bench_smtp_throughput [messages=10000] [connections=10] [bytes=10240]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "SmtpClient.h"

namespace {

QString findProgram(const QString& name)
{
    for (const QString& dir : {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/usr/lib/postfix/sbin")}) {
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

bool waitForGreeting(quint16 port, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (s.waitForConnected(200) && s.waitForReadyRead(500) && s.readAll().startsWith("220"))
            return true;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return false;
}

long rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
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

struct Run
{
    int accepted = 0, failed = 0;
    qint64 ms = 0;
    double cpu = 0;
    long rssBefore = 0, rssAfter = 0, rssMid = 0;
};

Run runOurs(quint16 port, int messages, int connections, const QByteArray& message)
{
    Run r;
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
            if (raw->state() == SmtpClient::StateReady && old == SmtpClient::StateSendingData) {
                if (raw->lastError() == 0)
                    ++r.accepted;
            }
            if (raw->state() != SmtpClient::StateDisconnected)
                return;
            // The transcript would grow for the whole run; a real owner moves it to its log.
            raw->setTranscript(QString());
            if (raw->lastError() != 0) {
                ++r.failed;
                if (firstError.isEmpty())
                    firstError = raw->errorText();
            }
            ++finished;
            if (finished == messages / 2)
                r.rssMid = rssKb();
            if (finished >= messages) {
                loop.quit();
                return;
            }
            // Start the next one from the event loop, not from inside the client's signal.
            QTimer::singleShot(0, raw, [&, raw] { startNext(raw); });
        });
        clients.push_back(std::move(c));
    }
    r.rssBefore = rssKb();
    const double cpu0 = cpuSeconds();
    QElapsedTimer t;
    t.start();
    for (auto& c : clients)
        startNext(c.get());
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(15 * 60 * 1000);
    loop.exec();
    r.ms = t.elapsed();
    r.cpu = cpuSeconds() - cpu0;
    r.rssAfter = rssKb();
    if (!firstError.isEmpty())
        std::fprintf(stderr, "first error: %s\n", qPrintable(firstError));
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int messages = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int connections = argc > 2 ? QByteArray(argv[2]).toInt() : 10;
    const int bytes = argc > 3 ? QByteArray(argv[3]).toInt() : 10240;
    if (messages <= 0 || connections <= 0 || bytes < 200) {
        std::fprintf(stderr, "usage: bench_smtp_throughput [messages] [connections] [bytes>=200]\n");
        return 2;
    }

    const quint16 port = freePort();
    QProcess sink;
    QStringList sinkArgs;
    if (geteuid() == 0)
        sinkArgs << QStringLiteral("-u") << QStringLiteral("nobody");
    sinkArgs << QStringLiteral("127.0.0.1:%1").arg(port) << QStringLiteral("100");
    sink.start(findProgram(QStringLiteral("smtp-sink")), sinkArgs);
    if (!sink.waitForStarted(5000) || !waitForGreeting(port, 5000)) {
        std::fprintf(stderr, "smtp-sink did not start: %s\n", qPrintable(sink.errorString()));
        return 1;
    }

    const QByteArray message = makeMessage(bytes);
    std::printf("%d messages of %d bytes over %d connections to smtp-sink on 127.0.0.1:%u\n",
                messages, bytes, connections, port);

    // A short warm-up so that neither side pays for first-use costs in its figure.
    runOurs(port, std::min(200, messages), connections, message);
    const Run ours = runOurs(port, messages, connections, message);
    const double oursRate = ours.ms > 0 ? messages * 1000.0 / ours.ms : 0;
    std::printf("SmtpClient:  %6lld ms  %8.0f messages/s  accepted %d  failed %d  CPU %.2f s (%.2f cores)"
                "  RSS %ld -> %ld -> %ld kB\n",
                static_cast<long long>(ours.ms), oursRate, ours.accepted, ours.failed, ours.cpu,
                ours.ms > 0 ? ours.cpu * 1000.0 / ours.ms : 0.0, ours.rssBefore, ours.rssMid, ours.rssAfter);

    QProcess source;
    source.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    t.start();
    source.start(findProgram(QStringLiteral("smtp-source")),
                 {QStringLiteral("-m"), QString::number(messages), QStringLiteral("-s"), QString::number(connections),
                  QStringLiteral("-l"), QString::number(bytes), QStringLiteral("127.0.0.1:%1").arg(port)});
    const bool finished = source.waitForFinished(15 * 60 * 1000);
    const qint64 sourceMs = t.elapsed();
    const double sourceRate = sourceMs > 0 ? messages * 1000.0 / sourceMs : 0;
    if (!finished || source.exitCode() != 0)
        std::fprintf(stderr, "smtp-source failed: %s\n", source.readAll().constData());
    std::printf("smtp-source: %6lld ms  %8.0f messages/s\n", static_cast<long long>(sourceMs), sourceRate);
    std::printf("ratio SmtpClient / smtp-source: %.2f (target at least 0.80)\n",
                sourceRate > 0 ? oursRate / sourceRate : 0.0);

    sink.terminate();
    if (!sink.waitForFinished(3000))
        sink.kill();
    return ours.failed == 0 && ours.accepted == messages ? 0 : 1;
}
