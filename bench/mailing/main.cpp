// Whole-mailing time of the sending engine (unattended, no window) against Postfix's smtp-sink,
// side by side in the same run with smtp-source sending the same number of messages of the same
// size over the same number of sessions, one message per session as the queue sends.
//
//   bench_mailing [sizes=10000,100000] [connections=10] [rounds=3] [attachment=2000]
//   bench_mailing --ours N [connections=10] [attachment bytes=0]   (the engine alone, in this
//                                                                  process, for a profiler)
//
// For each size: a data folder made by our schema code with that many contacts in one list, a
// 20 kB HTML + text message with ten merge tags; then `attachment` recipients (0: none) of the
// same message with a 500 kB attachment. Both sides are warmed up; each size runs an odd number
// of rounds, the side that goes first alternating, and each side's count is checked against the
// sink's own counter. smtp-source's -l is the engine's average DATA a message less the header
// lines smtp-source writes itself, so both send the same bytes. The engine runs in a child
// process of this program, so its CPU time and peak RSS are its own; both sides are timed from
// their process's start (the engine to the end of its run, smtp-source to its exit) and both CPUs
// counted from it; the engine's time includes the wait for the last events at the end of the
// run, which is also printed apart. Printed: messages/s of both, CPU, peak RSS, the history rows'
// outcomes, the CPU a message of both sides and its ratio, the median ratio per size and, last,
// the RSS ratio, the median CPU-a-message ratios and the median speed ratios.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

#include "BenchMeasure.h"
#include "BenchPeers.h"
#include "Database.h"
#include "DialogService.h"
#include "FieldNames.h"
#include "MailMessage.h"
#include "Schema.h"
#include "SendControls.h"
#include "SendingEngine.h"
#include "WodQueue.h"
#include "StoreGlobals.h"

namespace {

using BenchMeasure::statusKb;
using BenchPeers::findProgram;
using BenchPeers::freePort;
using BenchPeers::sleepMs;
using BenchPeers::waitForGreeting;

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The sink's own count of accepted messages ("mesg=N" of its -c counter).
class Sink
{
public:
    bool start(quint16 port)
    {
        QStringList args{QStringLiteral("-c")};
        if (geteuid() == 0)
            args << QStringLiteral("-u") << QStringLiteral("nobody");
        args << QStringLiteral("127.0.0.1:%1").arg(port) << QStringLiteral("256");
        // The counter must be read as it comes: a full pipe would stop the sink.
        QObject::connect(&m_proc, &QProcess::readyReadStandardOutput, [this] { drain(); });
        m_proc.start(findProgram(QStringLiteral("smtp-sink")), args);
        return m_proc.waitForStarted(5000) && waitForGreeting(port, 5000);
    }
    void drain()
    {
        m_out += m_proc.readAllStandardOutput();
        static const QRegularExpression re(QStringLiteral("mesg=(\\d+)"));
        const qsizetype from = std::max<qsizetype>(0, m_out.size() - 200);
        auto it = re.globalMatch(QString::fromLatin1(m_out.mid(from)));
        while (it.hasNext())
            m_last = it.next().captured(1).toLongLong();
        if (m_out.size() > 4096)
            m_out = m_out.right(200);
    }
    qint64 count()
    {
        // The counter is written as the sink goes; let it catch up with the last session.
        sleepMs(300);
        drain();
        return m_last;
    }
    // The sink is one process with one thread: its CPU time for a side's messages is a floor
    // under that side's time.
    double cpu() const { return BenchMeasure::processCpuSeconds(m_proc.processId()); }
    void stop()
    {
        m_proc.terminate();
        if (!m_proc.waitForFinished(3000))
            m_proc.kill();
    }

private:
    QProcess m_proc;
    QByteArray m_out;
    qint64 m_last = 0;
};

// The header lines smtp-source writes itself before a body of -l bytes ("From:", "To:", "Date:",
// "Message-Id:", the blank line).
constexpr qint64 smtpSourceHeaderBytes = 130;

QString makeFolder(const QString& root, int contacts, qint64* listId)
{
    const QString folder = root + QStringLiteral("/data-%1").arg(contacts);
    Schema::createFreshFolder(folder);
    auto db = vdb::Database::open(Store::listDbPath(folder));
    vdb::Transaction tx(*db);
    db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('Bench', 'B1')"));
    *listId = db->lastInsertId();
    auto ins = db->prepare(QStringLiteral(
        "INSERT INTO addresses (email, name, info1, info2, info3, listID) VALUES (?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < contacts; ++i) {
        ins.bind(1, QStringLiteral("user%1@example.com").arg(i, 7, 10, QChar('0')))
            .bind(2, QStringLiteral("User %1").arg(i))
            .bind(3, QStringLiteral("City %1").arg(i % 100))
            .bind(4, QStringLiteral("Code %1").arg(i))
            .bind(5, QStringLiteral("Extra"))
            .bind(6, *listId);
        ins.exec();
    }
    tx.commit();
    return folder;
}

// 20 kB of HTML and its text version with ten merge tags between them; with `attachmentBytes`,
// a file of that size attached.
QString makeMessage(const QString& root, int attachmentBytes = 0)
{
    const QString tags =
        QStringLiteral("#2# #1# #3# #4# #5# [encodedemail] #listname# #listcode# #date# #email#");
    QString html = QStringLiteral("<html><body><p>Dear #2#,</p>");
    QString text = QStringLiteral("Dear #2#,\n");
    const QString para =
        QStringLiteral("<p>Our news of the month, with the offers of the season and the events"
                       " near you. Read on for the details of every item.</p>\n");
    while (html.size() < 14000)
        html += para;
    while (text.size() < 6000)
        text +=
            QStringLiteral("Our news of the month, with the offers of the season and the events near you.\n");
    html += QStringLiteral("<p>") + tags + QStringLiteral("</p></body></html>");
    text += tags + QChar('\n');
    MailMessage m;
    m.setCharset(QStringLiteral("utf-8"));
    m.setBodyFormat(MailMessage::Html);
    m.setBodyText(html);
    m.setAltBodyText(text);
    m.setTo(QStringLiteral("#2#"));
    m.setSubject(QStringLiteral("News for #2#"));
    if (attachmentBytes > 0) {
        MailMessage::Attachment a;
        a.fileName = QStringLiteral("catalogue.pdf");
        a.contentType = QStringLiteral("application/pdf");
        a.data.resize(attachmentBytes);
        quint32 x = 2463534242u;
        for (char& c : a.data) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        m.addAttachment(a);
    }
    const QString path = root + QStringLiteral("/message%1.eml").arg(attachmentBytes);
    m.saveToFile(path);
    return path;
}

class QuietDialogs : public QtDialogService
{
public:
    QMessageBox::StandardButton message(QWidget*, const Message& msg) override
    {
        std::fprintf(stderr, "box %d: %s\n", msg.number, qPrintable(msg.text));
        return QMessageBox::Ok;
    }
};

// The child: one unattended run of the engine; prints its figures on one line.
int runChild(const QStringList& a)
{
    QuietDialogs dialogs;
    DialogService::setInstance(&dialogs);
    ServerPath = a[3];
    const qint64 listId = a[4].toLongLong();
    SendControls c;
    c.set(QStringLiteral("txtSMTP"), 0, QStringLiteral("bench@example.org"));
    c.set(QStringLiteral("txtSMTP"), 1, QStringLiteral("127.0.0.1"));
    c.set(QStringLiteral("txtSMTP"), 15, a[6]);
    c.set(QStringLiteral("optRelay"), 0, QStringLiteral("-1"));
    c.set(QStringLiteral("txtSMTP"), 4, QStringLiteral("1000"));
    c.set(QStringLiteral("txtSMTP"), 6, QStringLiteral("30"));
    c.set(QStringLiteral("txtSMTP"), 9, a[7]);
    c.set(QStringLiteral("chkRetryDirect"), -1, QStringLiteral("0"));
    c.set(QStringLiteral("cboXMailer"), -1, QStringLiteral("0 "));
    Module1::FieldTags = {};
    Module1::FieldTags[0] = QStringLiteral("#email#");
    Module1::FieldTags[1] = QStringLiteral("#name#");
    RunSources src;
    src.messageFile = a[5];
    src.listId = QString::number(listId);
    src.listName = QStringLiteral("Bench");
    src.listCode = QStringLiteral("B1");
    src.localHostName = QHostInfo::localHostName();
    const RunSettings settings = RunSettings::read(RunKind::Unattended, c, src);

    SendingEngine engine({ServerPath, DbPassword});
    QElapsedTimer t;
    // The end of the run's last message and the start of its end texts: the time between is the
    // wait for the last events.
    qint64 lastOutcomeMs = 0, finishingMs = 0;
    double bytesSent = 0;
    QObject::connect(&engine.queue(), &WodQueue::MessageFinished, [&] { lastOutcomeMs = t.elapsed(); });
    QObject::connect(&engine.queue(), &WodQueue::bytesSent, [&](double total) { bytesSent = total; });
    QObject::connect(&engine, &SendingEngine::finishing, [&] { finishingMs = t.elapsed(); });
    t.start();
    if (!engine.prepare(settings) || !engine.activate()) {
        std::fprintf(stderr, "the run did not start: %s\n", qPrintable(engine.failureReason()));
        return 1;
    }
    const qint64 ms = t.elapsed();
    // The end of the run on the clock every process of the machine shares: the parent times the
    // run from this process's start, as it times smtp-source.
    const qint64 endedAt = t.msecsSinceReference() + ms;
    // The CPU of the whole process from its start, as smtp-source's is counted; the run's own
    // thread (event loop, sockets, history) apart from the others (the messages' merge and build).
    const double cpu = cpuSeconds(RUSAGE_SELF);
    const double mainCpu = cpuSeconds(RUSAGE_THREAD);
    auto db = vdb::Database::open(Store::historyDbPath(ServerPath));
    QString outcomes;
    auto st = db->prepare(QStringLiteral("SELECT outcome, COUNT(*) FROM history_addresses WHERE IDmailing = "
                                         "? GROUP BY outcome ORDER BY outcome"));
    st.bind(1, engine.mailingId());
    while (st.next())
        outcomes += QStringLiteral("%1:%2,").arg(st.integer(0)).arg(st.integer(1));
    std::printf("RESULT %lld %.3f %ld %lld %d %s %lld %.3f %lld %.0f\n", static_cast<long long>(ms), cpu,
        statusKb("VmHWM:"), static_cast<long long>(engine.confirmedCount()), engine.complete() ? 1 : 0,
        qPrintable(outcomes), static_cast<long long>(std::max<qint64>(0, finishingMs - lastOutcomeMs)),
        mainCpu, static_cast<long long>(endedAt), bytesSent);
    std::fflush(stdout);
    return 0;
}

// Waits for a program with the event loop running, so the sink's counter keeps being read.
bool waitEnd(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return true;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60 * 60 * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    return p.state() == QProcess::NotRunning;
}

struct EngineFigures
{
    bool ok = false;
    qint64 ms = 0;
    double cpu = 0;
    long peakKb = 0;
    qint64 confirmed = 0;
    bool complete = false;
    QString outcomes;
    qint64 tailMs = 0;
    double mainCpu = 0;  // the run's own thread
    qint64 runMs = 0;  // the run alone, from prepare() to its end, without the process's start
    double bytes = 0;  // what the queue wrote, the DATA of every message
};

EngineFigures runEngine(const QString& self, const QString& folder, qint64 listId, const QString& message,
    quint16 port, int connections)
{
    EngineFigures f;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer started;
    started.start();
    child.start(self,
        {QStringLiteral("--child"), QStringLiteral("x"), folder, QString::number(listId), message,
            QString::number(port), QString::number(connections)});
    if (!child.waitForStarted(10000) || !waitEnd(child))
        return f;
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (parts.size() < 11 || parts[0] != "RESULT")
        return f;
    f.tailMs = parts[7].toLongLong();
    f.mainCpu = parts[8].toDouble();
    f.ok = true;
    // From the child's start to the run's end, as smtp-source is timed from its start to its exit.
    f.ms = parts[9].toLongLong() - started.msecsSinceReference();
    f.runMs = parts[1].toLongLong();
    f.bytes = parts[10].toDouble();
    f.cpu = parts[2].toDouble();
    f.peakKb = parts[3].toLong();
    f.confirmed = parts[4].toLongLong();
    f.complete = parts[5] == "1";
    f.outcomes = QString::fromLatin1(parts[6]);
    return f;
}

struct SourceFigures
{
    bool ok = false;
    qint64 ms = 0;
    double cpu = 0;
    qint64 body = 0;  // its -l
};

SourceFigures runSource(quint16 port, int messages, int connections, qint64 bytes)
{
    SourceFigures f;
    f.body = bytes;
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    QProcess source;
    source.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    t.start();
    source.start(findProgram(QStringLiteral("smtp-source")),
        {QStringLiteral("-m"), QString::number(messages), QStringLiteral("-s"), QString::number(connections),
            QStringLiteral("-l"), QString::number(bytes), QStringLiteral("127.0.0.1:%1").arg(port)});
    f.ok = waitEnd(source) && source.exitCode() == 0;
    f.ms = t.elapsed();
    f.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
    return f;
}

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Case
{
    QString label;
    int recipients = 0;
    QString message;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 1 && args[1] == QLatin1String("--child"))
        return runChild(args);
    if (args.size() > 2 && args[1] == QLatin1String("--ours")) {
        // One run of the engine in this process against the sink: no reference side, no ratio.
        const int n = args[2].toInt();
        const int conns = args.size() > 3 ? args[3].toInt() : 10;
        const int attachment = args.size() > 4 ? args[4].toInt() : 0;
        if (n <= 0 || conns <= 0 || attachment < 0) {
            std::fprintf(stderr, "usage: bench_mailing --ours N [connections] [attachment bytes]\n");
            return 2;
        }
        QTemporaryDir root;
        const quint16 port = freePort();
        Sink sink;
        if (!sink.start(port)) {
            std::fprintf(stderr, "smtp-sink did not start\n");
            return 1;
        }
        const QString message = makeMessage(root.path(), attachment);
        qint64 listId = 0;
        const QString folder = makeFolder(root.path(), n, &listId);
        const qint64 before = sink.count();
        const int rc = runChild({QString(), QString(), QString(), folder, QString::number(listId), message,
            QString::number(port), QString::number(conns)});
        const qint64 counted = sink.count() - before;
        std::printf("sink counted %lld of %d\n", static_cast<long long>(counted), n);
        sink.stop();
        return rc != 0 || counted != n ? 1 : 0;
    }

    QList<int> sizes{10000, 100000};
    if (args.size() > 1) {
        sizes.clear();
        for (const QString& s : args[1].split(QChar(',')))
            sizes << s.toInt();
    }
    const int connections = args.size() > 2 ? args[2].toInt() : 10;
    int rounds = args.size() > 3 ? args[3].toInt() : 3;
    if (rounds < 1)
        rounds = 1;
    if (rounds % 2 == 0)
        ++rounds;
    const int attachmentRecipients = args.size() > 4 ? args[4].toInt() : 2000;

    QTemporaryDir root;
    const quint16 port = freePort();
    Sink sink;
    if (!sink.start(port)) {
        std::fprintf(stderr, "smtp-sink did not start\n");
        return 1;
    }
    const QString message = makeMessage(root.path());
    const QString withAttachment = makeMessage(root.path(), 500 * 1024);
    std::printf(
        "engine (unattended, %d connections) against smtp-source, message %lld bytes (with the attachment"
        " %lld), %d rounds a size, smtp-sink on 127.0.0.1:%u\n",
        connections, static_cast<long long>(QFileInfo(message).size()),
        static_cast<long long>(QFileInfo(withAttachment).size()), rounds, port);

    // What the engine writes of each message on average (its DATA, as the queue counts it), from
    // its last run with that message: smtp-source is given a body of that size less the header
    // lines it writes itself, so that both sides send the same number of bytes.
    QHash<QString, qint64> messageBytes;
    const auto sourceBody = [&](const QString& m) {
        return std::max<qint64>(0, messageBytes.value(m) - smtpSourceHeaderBytes);
    };
    // Warm-up of both sides, with each message.
    {
        qint64 listId = 0;
        const QString folder = makeFolder(root.path(), 500, &listId);
        for (const QString& m : {message, withAttachment}) {
            const EngineFigures e =
                runEngine(app.applicationFilePath(), folder, listId, m, port, connections);
            messageBytes[m] = e.ok && e.bytes > 0 ? qint64(e.bytes / 500 + 0.5) : QFileInfo(m).size();
            runSource(port, 500, connections, sourceBody(m));
        }
        sink.count();
        QDir(folder).removeRecursively();
    }

    QList<Case> cases;
    for (int n : sizes)
        cases.append({QStringLiteral("%1 recipients").arg(n), n, message});
    if (attachmentRecipients > 0)
        cases.append({QStringLiteral("%1 recipients, 500 kB attachment").arg(attachmentRecipients),
            attachmentRecipients, withAttachment});

    int rc = 0;
    QList<long> peaks;
    QStringList results, cpuResults;
    for (const Case& k : cases) {
        const int n = k.recipients;
        qint64 listId = 0;
        const QString folder = makeFolder(root.path(), n, &listId);
        std::printf("%s\n", qPrintable(k.label));
        QList<double> ratios, tails, withoutWait, ceilings, cpuRatios;
        long peak = 0;
        for (int round = 0; round < rounds; ++round) {
            const bool engineFirst = round % 2 == 0;
            EngineFigures e;
            SourceFigures s;
            qint64 engineCount = 0, sourceCount = 0;
            double engineSinkCpu = 0, sourceSinkCpu = 0;
            for (int side = 0; side < 2; ++side) {
                const qint64 before = sink.count();
                const double sinkCpu0 = sink.cpu();
                if ((side == 0) == engineFirst) {
                    e = runEngine(app.applicationFilePath(), folder, listId, k.message, port, connections);
                    if (e.ok && e.bytes > 0)
                        messageBytes[k.message] = qint64(e.bytes / n + 0.5);
                    engineCount = sink.count() - before;
                    engineSinkCpu = sink.cpu() - sinkCpu0;
                } else {
                    s = runSource(port, n, connections, sourceBody(k.message));
                    sourceCount = sink.count() - before;
                    sourceSinkCpu = sink.cpu() - sinkCpu0;
                }
            }
            const double er = e.ms > 0 ? n * 1000.0 / e.ms : 0;
            const double sr = s.ms > 0 ? n * 1000.0 / s.ms : 0;
            peak = std::max(peak, e.peakKb);
            std::printf(" round %d (%s first)\n", round + 1, engineFirst ? "engine" : "smtp-source");
            std::printf(
                "  engine:      %7lld ms %8.0f messages/s  CPU %.2f s  peak RSS %ld kB  final wait %lld ms"
                "  sink counted %lld  confirmed %lld  complete %d  outcomes %s  (the run alone %lld ms,"
                " %.0f bytes a message)\n",
                static_cast<long long>(e.ms), er, e.cpu, e.peakKb, static_cast<long long>(e.tailMs),
                static_cast<long long>(engineCount), static_cast<long long>(e.confirmed), e.complete ? 1 : 0,
                qPrintable(e.outcomes), static_cast<long long>(e.runMs), n > 0 ? e.bytes / n : 0.0);
            std::printf(
                "  smtp-source: %7lld ms %8.0f messages/s  CPU %.2f s  sink counted %lld  (-l %lld and its"
                " %lld header bytes)\n",
                static_cast<long long>(s.ms), sr, s.cpu, static_cast<long long>(sourceCount),
                static_cast<long long>(s.body), static_cast<long long>(smtpSourceHeaderBytes));
            // The sink's CPU (its counter's output included, alike for both sides) against each side's time;
            // its CPU for the engine's messages plus the end wait is the least time the engine could take.
            const auto sinkLine = [n](const char* side, double cpu, qint64 sideMs) {
                std::printf("  sink for %-12s CPU %.2f s (%.2f cores, %.0f us a message)\n", side, cpu,
                    sideMs > 0 ? cpu * 1000.0 / sideMs : 0.0, n > 0 ? cpu * 1e6 / n : 0.0);
            };
            sinkLine("the engine:", engineSinkCpu, e.ms);
            sinkLine("smtp-source:", sourceSinkCpu, s.ms);
            const double sendMs = double(e.ms - e.tailMs);
            const double floorMs = engineSinkCpu * 1000.0 + double(e.tailMs);
            withoutWait << (sendMs > 0 ? s.ms / sendMs : 0.0);
            ceilings << (floorMs > 0 ? s.ms / floorMs : 0.0);
            std::printf("  without the final wait: %.2f; the most the sink and the wait leave: %.2f\n",
                withoutWait.last(), ceilings.last());
            if (!e.ok || !s.ok || engineCount != n || sourceCount != n || e.confirmed != n
                || e.outcomes != QStringLiteral("1:%1,").arg(n)) {
                std::printf("  COUNTS DO NOT MATCH\n");
                rc = 1;
            }
            // CPU a message, every thread of each side's process.
            const double eCpuUs = n > 0 ? e.cpu * 1e6 / n : 0.0;
            const double sCpuUs = n > 0 ? s.cpu * 1e6 / n : 0.0;
            cpuRatios << (sCpuUs > 0 ? eCpuUs / sCpuUs : 0.0);
            std::printf(
                "  CPU a message: engine %.0f us (its run's thread %.0f us, the other threads %.0f us),"
                " smtp-source %.0f us, ratio %.2f\n",
                eCpuUs, n > 0 ? e.mainCpu * 1e6 / n : 0.0, n > 0 ? (e.cpu - e.mainCpu) * 1e6 / n : 0.0,
                sCpuUs, cpuRatios.last());
            const double ratio = sr > 0 ? er / sr : 0.0;
            std::printf("  ratio engine / smtp-source: %.2f\n", ratio);
            ratios << ratio;
            tails << double(e.tailMs);
        }
        const double m = median(ratios);
        std::printf("  median without the final wait %.2f, the most the sink and the wait leave %.2f\n",
            median(withoutWait), median(ceilings));
        std::printf(
            "  median ratio over %d rounds: %.2f (final wait median %.0f ms)\n", rounds, m, median(tails));
        std::printf(
            "  median CPU a message engine / smtp-source over %d rounds: %.2f\n", rounds, median(cpuRatios));
        results << QStringLiteral("%1: %2").arg(k.label).arg(m, 0, 'f', 2);
        cpuResults << QStringLiteral("%1: %2").arg(k.label).arg(median(cpuRatios), 0, 'f', 2);
        if (k.message == message)
            peaks << peak;
        QDir(folder).removeRecursively();
    }
    if (peaks.size() >= 2 && peaks.first() > 0)
        std::printf("peak RSS %d / %d recipients: %.2f (target at most 1.10)\n", sizes.last(), sizes.first(),
            double(peaks.last()) / peaks.first());
    std::printf("median CPU a message engine / smtp-source (target at most 1.10): %s\n",
        qPrintable(cpuResults.join(QStringLiteral("; "))));
    std::printf(
        "median ratios engine / smtp-source (target at least 1.00 at 100,000 recipients, 0.90 at 10,000 with"
        " the final wait, 0.80 with the attachment): %s\n",
        qPrintable(results.join(QStringLiteral("; "))));
    sink.stop();
    return rc;
}
