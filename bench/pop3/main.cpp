// Throughput of Pop3Client against Dovecot on loopback, side by side with a blocking reader over a
// plain socket in this process (the floor) and Python's poplib, each doing exactly the same commands
// on the same mailbox: one session of USER, PASS, STAT, UIDL, then TOP n 0 and RETR n for every
// message, and QUIT (nothing is deleted). Our side also asks CAPA after the login (the client's
// login does) and hands the client the commands of the next kAhead messages ahead, which it
// pipelines, as Dovecot lists PIPELINING; the reader and poplib send each command after the
// previous answer. With TLS the reader has no TLS of its own and poplib is the only reference.
//
// Every side is warmed up (each reads the whole mailbox once before the timed rounds, which also
// lets Dovecot build its index), then each side goes first in turn; each side is timed from its
// connection to the answer of its QUIT, inside its own process. Every round checks every side's
// counts: the messages read, and the bytes of the messages against the size Dovecot reported (STAT).
// Peak RSS of our side is measured after the first 1,000 messages and after all of them, within one
// session. The median ratios (ours / poplib, then ours / plain reader, messages/s) are printed last.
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
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
        + "\r\nMessage-ID: <bench-" + QByteArray::number(i)
        + "@example.test>\r\nDate: Thu, 17 Dec 2026 10:00:00 +0000\r\n"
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

// The messages whose commands our side has queued ahead of the answers: as many commands as the
// client keeps awaiting answers.
constexpr qint64 kAhead = Pop3Client::kPipelineWindow / 2;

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
    std::function<void()> next, done;
    const auto fail = [&](const QString& what) {
        r.error = what + QStringLiteral(": ") + client.lastErrorText();
        loop.quit();
    };
    done = [&] {
        client.quit([&](bool ok) {
            r.seconds = clock.nsecsElapsed() / 1e9;
            if (!ok)
                r.error = client.lastErrorText();
            loop.quit();
        });
    };
    // Queues the commands of the next message not queued yet.
    next = [&] {
        if (n >= count)
            return;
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
            if (r.messages == count)
                return done();
            next();
        });
    };
    clock.start();
    client.open([&](bool ok) {
        if (!ok)
            return fail(QStringLiteral("login"));
        count = limit > 0 ? std::min(limit, client.messageCount()) : client.messageCount();
        if (limit == 0 && client.mailboxSize() != expectedBytes)
            r.error =
                QStringLiteral("STAT size %1, expected %2").arg(client.mailboxSize()).arg(expectedBytes);
        client.uidl([&](bool ok, const QStringList& uids) {
            if (!ok || uids.size() != client.messageCount())
                return fail(QStringLiteral("UIDL"));
            if (!client.pipelining())
                r.error = QStringLiteral("the server does not pipeline");
            if (count == 0)
                return done();
            for (qint64 k = 0; k < kAhead; ++k)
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
            QString::number(tls ? server.tlsPort() : server.port()), DovecotServer::user(),
            DovecotServer::password(), tls ? QStringLiteral("1") : QStringLiteral("0"),
            TestCa::instance().caCertPath(), QString::number(limit)});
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

// The floor: a blocking client over a plain socket, in this process, doing exactly the same
// commands one at a time as Pop3Client does, reading each answer into one buffer and unstuffing
// its lines as both other sides do. Plain connections only.
class PlainReader
{
public:
    ~PlainReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connectTo(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && statusOk();
    }
    bool command(const std::string& line)
    {
        const std::string out = line + "\r\n";
        size_t sent = 0;
        while (sent < out.size()) {
            const ssize_t k = ::send(m_fd, out.data() + sent, out.size() - sent, 0);
            if (k <= 0)
                return false;
            sent += size_t(k);
        }
        return true;
    }
    // One status line; true for "+OK". The line is kept in m_status.
    bool statusOk()
    {
        size_t end;
        while ((end = m_buf.find("\r\n", m_pos)) == std::string::npos)
            if (!fill())
                return false;
        m_status.assign(m_buf, m_pos, end - m_pos);
        m_pos = end + 2;
        return m_status.compare(0, 3, "+OK") == 0;
    }
    // A multi-line answer after its status line: the unstuffed text with CR LF line ends into `out`.
    bool body(std::string& out, qint64* lines = nullptr)
    {
        out.clear();
        for (;;) {
            size_t end;
            while ((end = m_buf.find("\r\n", m_pos)) == std::string::npos)
                if (!fill())
                    return false;
            const char* line = m_buf.data() + m_pos;
            const size_t len = end - m_pos;
            m_pos = end + 2;
            if (len == 1 && line[0] == '.')
                return true;
            const size_t skip = (len > 0 && line[0] == '.') ? 1 : 0;
            out.append(line + skip, len - skip).append("\r\n");
            if (lines)
                ++*lines;
        }
    }
    const std::string& status() const { return m_status; }

private:
    bool fill()
    {
        if (m_pos > 0 && m_pos == m_buf.size()) {
            m_buf.clear();
            m_pos = 0;
        } else if (m_pos > (1 << 20)) {
            m_buf.erase(0, m_pos);
            m_pos = 0;
        }
        char chunk[65536];
        const ssize_t k = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (k <= 0)
            return false;
        m_buf.append(chunk, size_t(k));
        return true;
    }
    int m_fd = -1;
    std::string m_buf;
    size_t m_pos = 0;
    std::string m_status;
};

SideResult runPlain(const DovecotServer& server, qint64 expectedBytes)
{
    SideResult r;
    QElapsedTimer clock;
    clock.start();
    PlainReader p;
    std::string text;
    if (!p.connectTo(server.port()) || !p.command("USER " + DovecotServer::user().toStdString())
        || !p.statusOk() || !p.command("PASS " + DovecotServer::password().toStdString()) || !p.statusOk()) {
        r.error = QStringLiteral("login: ") + QString::fromStdString(p.status());
        return r;
    }
    if (!p.command("STAT") || !p.statusOk()) {
        r.error = QStringLiteral("STAT");
        return r;
    }
    long long count = 0, size = 0;
    std::sscanf(p.status().c_str(), "+OK %lld %lld", &count, &size);
    if (size != expectedBytes)
        r.error = QStringLiteral("STAT size %1, expected %2").arg(size).arg(expectedBytes);
    qint64 uids = 0;
    if (!p.command("UIDL") || !p.statusOk() || !p.body(text, &uids) || uids != count) {
        r.error = QStringLiteral("UIDL");
        return r;
    }
    for (long long n = 1; n <= count; ++n) {
        const std::string number = std::to_string(n);
        if (!p.command("TOP " + number + " 0") || !p.statusOk() || !p.body(text)) {
            r.error = QStringLiteral("TOP");
            return r;
        }
        r.headerBytes += qint64(text.size());
        if (!p.command("RETR " + number) || !p.statusOk() || !p.body(text)) {
            r.error = QStringLiteral("RETR");
            return r;
        }
        r.bytes += qint64(text.size());
        ++r.messages;
    }
    if (!p.command("QUIT") || !p.statusOk())
        r.error = QStringLiteral("QUIT");
    r.seconds = clock.nsecsElapsed() / 1e9;
    return r;
}

}  // namespace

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
    const SideResult warmPlain = tls ? SideResult{} : runPlain(server, expected);
    if (!check("poplib warm-up", warmPy) || !check("Pop3Client warm-up", warmOurs)
        || (!tls && !check("plain reader warm-up", warmPlain)))
        return 1;
    if (warmPy.headerBytes != warmOurs.headerBytes
        || (!tls && warmPlain.headerBytes != warmOurs.headerBytes)) {
        std::fprintf(stderr, "header bytes differ: poplib %lld, ours %lld, plain reader %lld\n",
            static_cast<long long>(warmPy.headerBytes), static_cast<long long>(warmOurs.headerBytes),
            static_cast<long long>(warmPlain.headerBytes));
        return 1;
    }

    // Plain connections: the floor is the plain reader, and poplib is printed beside it. With TLS
    // the plain reader has no TLS of its own, and poplib is the only reference.
    std::vector<double> ratios, pyRatios;
    long peak = 0, at1000 = 0;
    const char* const sideNames[] = {"ours", "plain reader", "poplib"};
    for (int round = 0; round < rounds; ++round) {
        SideResult ours, py, plain;
        // Each side goes first in turn.
        // The sides of this run, each going first in turn: with TLS, ours and poplib alternate.
        const int sides = tls ? 2 : 3;
        for (int k = 0; k < sides; ++k) {
            const int side = (round + k) % sides;
            if (side == 0)
                ours = runOurs(server, tls, expected);
            else if (side == 1 && !tls)
                plain = runPlain(server, expected);
            else
                py = runPoplib(server, tls);
        }
        if (!check("Pop3Client", ours) || !check("poplib", py) || (!tls && !check("plain reader", plain)))
            return 1;
        if (py.headerBytes != ours.headerBytes || (!tls && plain.headerBytes != ours.headerBytes)) {
            std::fprintf(stderr, "round %d: header bytes differ: poplib %lld, ours %lld, plain reader %lld\n",
                round + 1, static_cast<long long>(py.headerBytes), static_cast<long long>(ours.headerBytes),
                static_cast<long long>(plain.headerBytes));
            return 1;
        }
        const double oursRate = ours.messages / ours.seconds, pyRate = py.messages / py.seconds;
        pyRatios.push_back(oursRate / pyRate);
        peak = std::max(peak, ours.peakRssKb);
        at1000 = std::max(at1000, ours.rssAt1000Kb);
        if (tls) {
            ratios.push_back(pyRatios.back());
            std::printf(
                "round %d (%s first): Pop3Client %.0f messages/s (%.2f s), poplib %.0f messages/s (%.2f s),"
                " ratio %.2f\n",
                round + 1, round % 2 == 0 ? "ours" : "poplib", oursRate, ours.seconds, pyRate, py.seconds,
                ratios.back());
        } else {
            const double plainRate = plain.messages / plain.seconds;
            ratios.push_back(oursRate / plainRate);
            std::printf(
                "round %d (%s first): Pop3Client %.0f messages/s (%.2f s), plain reader %.0f messages/s"
                " (%.2f s), poplib %.0f messages/s (%.2f s); ratio to the plain reader %.2f, to poplib "
                "%.2f\n",
                round + 1, sideNames[round % 3], oursRate, ours.seconds, plainRate, plain.seconds, pyRate,
                py.seconds, ratios.back(), pyRatios.back());
        }
    }
    std::printf("Pop3Client peak RSS: %ld KB after 1,000 messages, %ld KB after %d messages\n", at1000, peak,
        messages);
    std::sort(ratios.begin(), ratios.end());
    std::sort(pyRatios.begin(), pyRatios.end());
    if (tls) {
        std::printf(
            "Pop3Client / poplib messages/s, median of %d rounds: %.2f\n", rounds, ratios[ratios.size() / 2]);
    } else {
        std::printf("Pop3Client / poplib messages/s, median of %d rounds: %.2f\n", rounds,
            pyRatios[pyRatios.size() / 2]);
        std::printf("Pop3Client / plain reader messages/s, median of %d rounds: %.2f (target >= 1.2)\n",
            rounds, ratios[ratios.size() / 2]);
    }
    return 0;
}
