// bench_http [rounds]: the HTTP request window (1 MB and 20 MB answers of a POST) against a plain
// reader in this process (a blocking socket that sends the same POST on a connection of its own,
// as the window's network layer does, reads the body as it arrives into a buffer reserved from its
// Content-Length and decodes every piece to text as it lands, as the window decodes while the
// answer streams in; its text is compared with the window's), and the download window
// (100 MB into a file) against curl writing the same body to a file, all from the same loopback
// server in the same run. Both sides are warmed up; the order alternates; medians are printed;
// every side's size is checked. The download's peak RSS is measured above the idle RSS (the peak
// is reset just before it).

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "BenchMeasure.h"
#include "DownloadFolder.h"
#include "frmDownload.h"
#include "frmInternet.h"

namespace {

QString g_base;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds; the answer's size is checked.
double ours106(qint64 bytes, QString* text = nullptr)
{
    QElapsedTimer t;
    t.start();
    frmInternet w;
    w.Query(g_base + QString::number(bytes), QString(), 60, false);
    w.waitDone();
    const double ms = t.nsecsElapsed() / 1e6;
    if (w.Response().size() != bytes) {
        std::fprintf(stderr, "bench_http: the request window gave %lld characters, not %lld (%s)\n",
            static_cast<long long>(w.Response().size()), static_cast<long long>(bytes),
            qPrintable(w.Response().left(80)));
        std::exit(1);
    }
    if (text) {
        *text = w.Response();
    }
    return ms;
}

double ours107(qint64 bytes)
{
    DownloadFolder folder;
    QElapsedTimer t;
    t.start();
    frmDownload w;
    w.setRequestTimeout(60);
    w.setMaxBytes(bytes * 2);
    w.txtURL->setText(g_base + QString::number(bytes));
    w.txtPath->setText(folder.filePath());
    w.exec();
    const double ms = t.nsecsElapsed() / 1e6;
    if (!w.Tag().isEmpty() || QFileInfo(folder.filePath()).size() != bytes) {
        std::fprintf(stderr, "bench_http: the download gave \"%s\" and %lld bytes\n", qPrintable(w.Tag()),
            static_cast<long long>(QFileInfo(folder.filePath()).size()));
        std::exit(1);
    }
    return ms;
}

quint16 g_port = 0;

// The request the window's network layer sends for `bytes`, byte for byte.
QByteArray requestFor(qint64 bytes)
{
    return "POST /bytes/" + QByteArray::number(bytes)
        + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(g_port)
        + "\r\nUser-Agent: Mozilla/5.0\r\nAccept-Encoding: identity\r\nConnection: close\r\n"
          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 0\r\n\r\n";
}

[[noreturn]] void plainFailed(const char* what)
{
    std::fprintf(stderr, "bench_http: the plain reader %s\n", what);
    std::exit(1);
}

// What the floor asks of the socket at once, waiting until the whole piece has come (one wake-up a
// piece); each piece is decoded as soon as it has landed, while its bytes are still in the
// processor's cache. The fastest of 64 kB, 256 kB, 1 MB and the whole body, with and without the
// wait, tried on this machine.
constexpr qint64 kPieceBytes = 1024 * 1024;

// The floor of the request window: the same POST on a connection of its own (the window's
// network layer opens one per request and asks the server to close it), a blocking socket, the
// answer's head parsed, its body read as it arrives into one buffer sized from its length and
// every piece decoded to text (UTF-8, into text sized from the length) as it lands, as the window
// decodes while the answer streams in. The text goes to `text`.
double plainReader(qint64 bytes, QString* text = nullptr)
{
    const QByteArray request = requestFor(bytes);
    QElapsedTimer t;
    t.start();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(g_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        plainFailed("could not connect");
    }
    for (qsizetype sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            plainFailed("could not send its request");
        }
        sent += n;
    }
    char head[65536];
    size_t have = 0;
    const char* end = nullptr;
    while (!end) {
        const ssize_t n = ::recv(fd, head + have, sizeof head - have, 0);
        if (n <= 0) {
            plainFailed("got no head");
        }
        have += size_t(n);
        end = static_cast<const char*>(memmem(head, have, "\r\n\r\n", 4));
    }
    qint64 length = -1;
    for (const QByteArray& line : QByteArray(head, end - head).split('\n')) {
        if (line.size() > 15 && qstrnicmp(line.constData(), "content-length:", 15) == 0) {
            length = line.mid(15).trimmed().toLongLong();
        }
    }
    if (length < 0) {
        plainFailed("got no length");
    }
    const qint64 start = qint64(have) - (end + 4 - head);
    // Reserved first: resize() alone would round the allocation up to the next power of two.
    QByteArray body;
    body.reserve(std::max(length, start));
    body.resize(std::max(length, start));
    std::memcpy(body.data(), end + 4, size_t(start));
    // UTF-8 has no more characters than bytes: the text is written into room for `length` of them.
    QString decoded;
    decoded.reserve(length);
    decoded.resize(length);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QChar* written = utf8.appendToBuffer(decoded.data(), QByteArrayView(body.constData(), start));
    qint64 got = start;
    while (got < length) {
        const ssize_t n =
            ::recv(fd, body.data() + got, size_t(std::min(length - got, kPieceBytes)), MSG_WAITALL);
        if (n <= 0) {
            break;
        }
        written = utf8.appendToBuffer(written, QByteArrayView(body.constData() + got, n));
        got += n;
    }
    ::close(fd);
    decoded.truncate(written - decoded.constData());
    const double ms = t.nsecsElapsed() / 1e6;
    if (length != bytes || got != bytes || decoded.size() != bytes || utf8.hasError()) {
        std::fprintf(stderr, "bench_http: the plain reader gave %lld of %lld bytes, %lld characters\n",
            static_cast<long long>(got), static_cast<long long>(bytes),
            static_cast<long long>(decoded.size()));
        std::exit(1);
    }
    if (text) {
        *text = std::move(decoded);
    }
    return ms;
}

double curl(qint64 bytes, bool post, const QString& outFile)
{
    QStringList args{
        "-s", "-o", outFile.isEmpty() ? QStringLiteral("/dev/null") : outFile, "-w", "%{size_download}"};
    if (post) {
        args << "-X"
             << "POST"
             << "-H"
             << "Content-Type: application/x-www-form-urlencoded"
             << "--data-binary"
             << "";
    }
    args << g_base + QString::number(bytes);
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start("curl", args);
    p.waitForFinished(120000);
    const double ms = t.nsecsElapsed() / 1e6;
    if (p.exitCode() != 0 || p.readAllStandardOutput().trimmed().toLongLong() != bytes) {
        std::fprintf(stderr, "bench_http: curl failed for %lld bytes\n", static_cast<long long>(bytes));
        std::exit(1);
    }
    return ms;
}

void resetPeak()
{
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly)) {
        f.write("5");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir home;
    QDir(home.path()).mkpath("runtime");
    QFile::setPermissions(home.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("XDG_CONFIG_HOME", qPrintable(home.path()), 1);
    setenv("XDG_RUNTIME_DIR", qPrintable(home.path() + "/runtime"), 1);
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QProcess server;
    server.start("/usr/bin/python3", {BENCH_HTTP_SERVER});
    if (!server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench_http: the server did not start\n");
        return 1;
    }
    const QByteArray ready = server.readLine().trimmed();
    g_port = ready.mid(6).toUShort();
    g_base = QStringLiteral("http://127.0.0.1:%1/bytes/").arg(g_port);

    struct Case
    {
        const char* name;
        qint64 bytes;
        bool download;
    } cases[] = {{"request window, 1 MB", 1 << 20, false}, {"request window, 20 MB", 20 << 20, false},
        {"download window, 100 MB", 100 << 20, true}};
    std::printf("%-26s %12s %12s %8s  %s\n", "case", "ours ms", "floor ms", "ratio", "floor");
    double worst = 0;
    double target = 0;  // the request window at 20 MB
    long downloadRiseKb = 0;
    long idleKb = 0;
    const QString curlFile = home.path() + "/curl.out";
    for (const Case& c : cases) {
        // Warm-up of both sides; the request window's text and the floor's are compared.
        if (c.download) {
            ours107(c.bytes);
            curl(c.bytes, false, curlFile);
        } else {
            QString oursText, floorText;
            ours106(c.bytes, &oursText);
            plainReader(c.bytes, &floorText);
            if (oursText != floorText) {
                std::fprintf(stderr, "bench_http: the request window's text and the floor's differ\n");
                return 1;
            }
        }
        std::vector<double> ours, theirs;
        for (int r = 0; r < rounds; ++r) {
            const bool oursFirst = r % 2 == 0;
            for (int side = 0; side < 2; ++side) {
                if ((side == 0) == oursFirst) {
                    if (c.download) {
                        idleKb = BenchMeasure::rssKb();
                        resetPeak();
                        ours.push_back(ours107(c.bytes));
                        downloadRiseKb = std::max(downloadRiseKb, BenchMeasure::statusKb("VmHWM:") - idleKb);
                    } else {
                        ours.push_back(ours106(c.bytes));
                    }
                } else {
                    // curl writes a file, as the download window does; the request window's floor
                    // keeps and decodes the body, as the window does.
                    theirs.push_back(c.download ? curl(c.bytes, false, curlFile) : plainReader(c.bytes));
                }
            }
        }
        const double ratio = median(ours) / median(theirs);
        worst = std::max(worst, ratio);
        if (!c.download && c.bytes == (20 << 20)) {
            target = ratio;
        }
        std::printf("%-26s %12.1f %12.1f %8.2f  %s\n", c.name, median(ours), median(theirs), ratio,
            c.download ? "curl -o file" : "plain socket reader");
    }
    std::printf("peak RSS: %ld KB overall; the 100 MB download rose %ld KB above the idle %ld KB\n",
        BenchMeasure::statusKb("VmHWM:"), downloadRiseKb, idleKb);
    // At 1 MB the transfer takes about a millisecond, and the fixed cost of a request through the
    // network layer (its own thread, the hand-over of every piece) weighs most.
    std::printf("worst time ratio ours/floor: %.2f\n", worst);
    std::printf("request window, 20 MB, time ratio ours/floor: %.2f (target <= 1.5)\n", target);
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
