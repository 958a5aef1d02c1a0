// bench_http [rounds]: the HTTP request window (1 MB and 20 MB answers of a POST) against a plain
// reader in this process (a QTcpSocket that sends the same POST, reads the answer into a buffer
// reserved from its Content-Length and decodes the same body to text), and the download window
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
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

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
double ours106(qint64 bytes)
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

// The floor of the request window: one POST, the answer's head parsed, its body read into one
// buffer reserved from its length and decoded to text as the window decodes it (UTF-8). Like the
// window's network layer, it keeps its connection open from one request to the next.
double plainReader(qint64 bytes)
{
    static QTcpSocket* socket = nullptr;
    QElapsedTimer t;
    t.start();
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        delete socket;
        socket = new QTcpSocket;
        // Unbuffered: read() takes the bytes from the socket itself, with no copy through Qt's buffer.
        socket->connectToHost(
            QStringLiteral("127.0.0.1"), g_port, QIODevice::ReadWrite | QIODevice::Unbuffered);
        if (!socket->waitForConnected(10000)) {
            std::fprintf(stderr, "bench_http: the plain reader could not connect\n");
            std::exit(1);
        }
    }
    QTcpSocket& reader = *socket;
    reader.write("POST /bytes/" + QByteArray::number(bytes)
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
          "Content-Length: 0\r\n\r\n");
    QByteArray head;
    qsizetype end = -1;
    char piece[16384];
    while (end < 0) {
        const qint64 n = reader.read(piece, sizeof piece);
        if (n < 0 || (n == 0 && !reader.waitForReadyRead(10000))) {
            std::fprintf(stderr, "bench_http: the plain reader got no head\n");
            std::exit(1);
        }
        head.append(piece, n);
        end = head.indexOf("\r\n\r\n");
    }
    qint64 length = -1;
    for (const QByteArray& line : head.left(end).split('\n')) {
        if (line.toLower().startsWith("content-length:")) {
            length = line.mid(15).trimmed().toLongLong();
        }
    }
    const QByteArray start = head.mid(end + 4);
    QByteArray body;
    body.resize(std::max<qint64>(length, start.size()));
    std::copy(start.begin(), start.end(), body.begin());
    qint64 got = start.size();
    while (got < length) {
        const qint64 n = reader.read(body.data() + got, length - got);
        if (n < 0 || (n == 0 && !reader.waitForReadyRead(10000))) {
            break;
        }
        got += n;
    }
    const QString text = QString::fromUtf8(body.constData(), got);
    const double ms = t.nsecsElapsed() / 1e6;
    if (length != bytes || got != bytes || text.size() != bytes) {
        std::fprintf(stderr, "bench_http: the plain reader gave %lld of %lld bytes\n",
            static_cast<long long>(got), static_cast<long long>(bytes));
        std::exit(1);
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
        // Warm-up of both sides.
        c.download ? ours107(c.bytes) : ours106(c.bytes);
        c.download ? curl(c.bytes, false, curlFile) : plainReader(c.bytes);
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
            c.download ? "curl -o file" : "plain QTcpSocket reader");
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
