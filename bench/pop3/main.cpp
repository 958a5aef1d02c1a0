// Throughput of Pop3Client against Dovecot on loopback, side by side with Python's poplib doing
// exactly the same commands on the same mailbox with the same TLS setting: one session of USER,
// PASS, STAT, UIDL, then TOP n 0 and RETR n for every message, and QUIT (nothing is deleted).
//
// Both sides are warmed up (each reads the whole mailbox once before the timed rounds, which also
// lets Dovecot build its index), then the timed rounds alternate which side goes first; each side
// is timed from its connection to the answer of its QUIT, inside its own process. Every round
// checks both sides' counts: the messages read, and the bytes of the messages against the size
// Dovecot reported (STAT). Peak RSS of our side is measured after the first 1,000 messages and
// after all of them, within one session. The median ratio (ours / poplib, messages/s) is printed last.
//
//   bench_pop3 [messages=10000] [bytes=10240] [tls=0] [rounds=3]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchMeasure.h"
#include "DovecotServer.h"
#include "Pop3Client.h"
#include "TestCa.h"

namespace {

struct SideResult
{
    qint64 messages = 0;
    qint64 bytes = 0;
    qint64 headerBytes = 0;
    double seconds = 0;
    long rssAt1000Kb = 0;
    long peakRssKb = 0;
    QString error;
};

QByteArray makeMessage(int i, int size)
{
    QByteArray m = "From: Sender " + QByteArray::number(i) + " <sender" + QByteArray::number(i)
                   + "@example.test>\r\nTo: bounces@example.test\r\nSubject: Bench message " + QByteArray::number(i)
                   + "\r\nMessage-ID: <bench-" + QByteArray::number(i) + "@example.test>\r\nDate: Thu, 17 Dec 2026 10:00:00 +0000\r\n"
                   + "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
    int line = 0;
    while (m.size() < size - 80) {
        // Some lines begin with a dot, so both sides unstuff.
        if (line % 40 == 0)
            m += '.';
        m += QByteArray(74, char('a' + (i + line) % 26)) + "\r\n";
        ++line;
    }
    while (m.size() < size - 2)
        m += 'z';
    m += "\r\n";
    return m;
}

void resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Our side: the client driven by its completions, the event loop running.
SideResult runOurs(const DovecotServer& server, bool tls, qint64 expectedBytes, qint64 limit = 0)
{
    SideResult r;
    Pop3Client client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(tls ? server.tlsPort() : server.port());
    client.setSecurity(tls ? Pop3Client::SecurityImplicit : Pop3Client::SecurityNone);
    client.setUserName(DovecotServer::user());
    client.setPassword(DovecotServer::password());
    client.setTimeout(60);
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 count = 0, n = 0;
    resetPeakRss();
    std::function<void()> next;
    const auto fail = [&](const QString& what) {
        r.error = what + QStringLiteral(": ") + client.lastErrorText();
        loop.quit();
    };
    next = [&] {
        if (n >= count) {
            client.quit([&](bool ok) {
                r.seconds = clock.nsecsElapsed() / 1e9;
                if (!ok)
                    r.error = client.lastErrorText();
                loop.quit();
            });
            return;
        }
        ++n;
        client.top(n, 0, [&](bool ok, const QByteArray& head) {
            if (!ok)
                return fail(QStringLiteral("TOP"));
            r.headerBytes += head.size();
        });
        client.retr(n, [&](bool ok, const QByteArray& message) {
            if (!ok)
                return fail(QStringLiteral("RETR"));
            r.bytes += message.size();
            ++r.messages;
            if (r.messages == 1000)
                r.rssAt1000Kb = BenchMeasure::statusKb("VmHWM:");
            next();
        });
    };
    clock.start();
    client.open([&](bool ok) {
        if (!ok)
            return fail(QStringLiteral("login"));
        count = limit > 0 ? std::min(limit, client.messageCount()) : client.messageCount();
        if (limit == 0 && client.mailboxSize() != expectedBytes)
            r.error = QStringLiteral("STAT size %1, expected %2").arg(client.mailboxSize()).arg(expectedBytes);
        client.uidl([&](bool ok, const QStringList& uids) {
            if (!ok || uids.size() != client.messageCount())
                return fail(QStringLiteral("UIDL"));
            next();
        });
    });
    loop.exec();
    r.peakRssKb = BenchMeasure::statusKb("VmHWM:");
    return r;
}

SideResult runPoplib(const DovecotServer& server, bool tls, qint64 limit = 0)
{
    SideResult r;
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(VELMORA_BENCH_POP3_DIR "/poplib_reference.py"),
             QString::number(tls ? server.tlsPort() : server.port()), DovecotServer::user(), DovecotServer::password(),
             tls ? QStringLiteral("1") : QStringLiteral("0"), TestCa::instance().caCertPath(), QString::number(limit)});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        r.error = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    r.messages = f.value(0).toLongLong();
    r.bytes = f.value(1).toLongLong();
    r.headerBytes = f.value(2).toLongLong();
    r.seconds = f.value(3).toDouble();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const int messages = a.size() > 1 ? a[1].toInt() : 10000;
    const int size = a.size() > 2 ? a[2].toInt() : 10240;
    const bool tls = a.size() > 3 && a[3] == QLatin1String("1");
    const int rounds = a.size() > 4 ? std::max(1, a[4].toInt()) : 3;

    DovecotServer server;
    if (!server.start()) {
        std::fprintf(stderr, "dovecot: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    qint64 expected = 0;
    for (int i = 1; i <= messages; ++i) {
        const QByteArray m = makeMessage(i, size);
        expected += m.size();
        if (!server.addMessage(m)) {
            std::fprintf(stderr, "cannot deliver message %d\n", i);
            return 1;
        }
    }
    std::printf("mailbox: %d messages, %lld bytes, %s\n", messages, static_cast<long long>(expected),
                tls ? "implicit TLS" : "plain");

    const auto check = [&](const char* side, const SideResult& r) {
        if (!r.error.isEmpty() || r.messages != messages || r.bytes != expected) {
            std::fprintf(stderr, "%s: %lld messages, %lld bytes (expected %d, %lld) %s\n", side,
                         static_cast<long long>(r.messages), static_cast<long long>(r.bytes), messages,
                         static_cast<long long>(expected), qPrintable(r.error));
            return false;
        }
        return true;
    };

    // Warm-up: each side reads the whole mailbox once.
    const SideResult warmPy = runPoplib(server, tls);
    const SideResult warmOurs = runOurs(server, tls, expected);
    if (!check("poplib warm-up", warmPy) || !check("Pop3Client warm-up", warmOurs))
        return 1;
    if (warmPy.headerBytes != warmOurs.headerBytes) {
        std::fprintf(stderr, "header bytes differ: poplib %lld, ours %lld\n", static_cast<long long>(warmPy.headerBytes),
                     static_cast<long long>(warmOurs.headerBytes));
        return 1;
    }

    std::vector<double> ratios;
    long peak = 0, at1000 = 0;
    for (int round = 0; round < rounds; ++round) {
        SideResult ours, py;
        if (round % 2 == 0) {
            ours = runOurs(server, tls, expected);
            py = runPoplib(server, tls);
        } else {
            py = runPoplib(server, tls);
            ours = runOurs(server, tls, expected);
        }
        if (!check("Pop3Client", ours) || !check("poplib", py))
            return 1;
        const double oursRate = ours.messages / ours.seconds, pyRate = py.messages / py.seconds;
        ratios.push_back(oursRate / pyRate);
        peak = std::max(peak, ours.peakRssKb);
        at1000 = std::max(at1000, ours.rssAt1000Kb);
        std::printf("round %d (%s first): Pop3Client %.0f messages/s (%.2f s), poplib %.0f messages/s (%.2f s), ratio %.2f\n",
                    round + 1, round % 2 == 0 ? "ours" : "poplib", oursRate, ours.seconds, pyRate, py.seconds,
                    ratios.back());
    }
    std::printf("Pop3Client peak RSS: %ld KB after 1,000 messages, %ld KB after %d messages\n", at1000, peak, messages);
    std::sort(ratios.begin(), ratios.end());
    std::printf("Pop3Client / poplib messages/s, median of %d rounds: %.2f\n", rounds, ratios[ratios.size() / 2]);
    return 0;
}
