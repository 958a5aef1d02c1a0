// Whole-mailing time of the sending engine (unattended, no window) against Postfix's smtp-sink,
// side by side in the same run with smtp-source sending the same number of messages of the same
// size over the same number of sessions, one message per session as the queue sends.
//
//   bench_mailing [sizes=10000,100000] [connections=10]
//
// For each size: a data folder made by our schema code with that many contacts in one list, a
// 20 kB HTML + text message with ten merge tags; both sides warmed up; each side's count checked
// against the sink's own counter. The engine runs in a child process of this program, so its CPU
// time and peak RSS are its own. Printed: messages/s of both, CPU, peak RSS, the history rows'
// outcomes, and the ratio last.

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

// 20 kB of HTML and its text version with ten merge tags between them.
QString makeMessage(const QString& root)
{
    const QString tags = QStringLiteral("#2# #1# #3# #4# #5# [encodedemail] #listname# #listcode# #date# #email#");
    QString html = QStringLiteral("<html><body><p>Dear #2#,</p>");
    QString text = QStringLiteral("Dear #2#,\n");
    const QString para = QStringLiteral("<p>Our news of the month, with the offers of the season and the events"
                                        " near you. Read on for the details of every item.</p>\n");
    while (html.size() < 14000)
        html += para;
    while (text.size() < 6000)
        text += QStringLiteral("Our news of the month, with the offers of the season and the events near you.\n");
    html += QStringLiteral("<p>") + tags + QStringLiteral("</p></body></html>");
    text += tags + QChar('\n');
    MailMessage m;
    m.setCharset(QStringLiteral("utf-8"));
    m.setBodyFormat(MailMessage::Html);
    m.setBodyText(html);
    m.setAltBodyText(text);
    m.setTo(QStringLiteral("#2#"));
    m.setSubject(QStringLiteral("News for #2#"));
    const QString path = root + QStringLiteral("/message.eml");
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

    SendingEngine engine;
    QElapsedTimer t;
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    t.start();
    if (!engine.prepare(settings) || !engine.activate()) {
        std::fprintf(stderr, "the run did not start: %s\n", qPrintable(engine.failureReason()));
        return 1;
    }
    const qint64 ms = t.elapsed();
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    auto db = vdb::Database::open(Store::historyDbPath(ServerPath));
    QString outcomes;
    auto st = db->prepare(QStringLiteral(
        "SELECT outcome, COUNT(*) FROM history_addresses WHERE IDmailing = ? GROUP BY outcome ORDER BY outcome"));
    st.bind(1, engine.mailingId());
    while (st.next())
        outcomes += QStringLiteral("%1:%2,").arg(st.integer(0)).arg(st.integer(1));
    std::printf("RESULT %lld %.3f %ld %lld %d %s\n", static_cast<long long>(ms), cpu, statusKb("VmHWM:"),
                static_cast<long long>(engine.confirmedCount()), engine.complete() ? 1 : 0, qPrintable(outcomes));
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
};

EngineFigures runEngine(const QString& self, const QString& folder, qint64 listId, const QString& message,
                        quint16 port, int connections)
{
    EngineFigures f;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(self, {QStringLiteral("--child"), QStringLiteral("x"), folder, QString::number(listId), message,
                       QString::number(port), QString::number(connections)});
    if (!child.waitForStarted(10000) || !waitEnd(child))
        return f;
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (parts.size() < 7 || parts[0] != "RESULT")
        return f;
    f.ok = true;
    f.ms = parts[1].toLongLong();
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
};

SourceFigures runSource(quint16 port, int messages, int connections, qint64 bytes)
{
    SourceFigures f;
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

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 1 && args[1] == QLatin1String("--child"))
        return runChild(args);

    QList<int> sizes{10000, 100000};
    if (args.size() > 1) {
        sizes.clear();
        for (const QString& s : args[1].split(QChar(',')))
            sizes << s.toInt();
    }
    const int connections = args.size() > 2 ? args[2].toInt() : 10;

    QTemporaryDir root;
    const quint16 port = freePort();
    Sink sink;
    if (!sink.start(port)) {
        std::fprintf(stderr, "smtp-sink did not start\n");
        return 1;
    }
    const QString message = makeMessage(root.path());
    const qint64 bytes = QFileInfo(message).size();
    std::printf("engine (unattended, %d connections) against smtp-source, message %lld bytes, smtp-sink on 127.0.0.1:%u\n",
                connections, static_cast<long long>(bytes), port);

    // Warm-up of both sides.
    {
        qint64 listId = 0;
        const QString folder = makeFolder(root.path(), 500, &listId);
        runEngine(app.applicationFilePath(), folder, listId, message, port, connections);
        runSource(port, 500, connections, bytes);
        sink.count();
    }

    int rc = 0;
    QList<long> peaks;
    for (int n : sizes) {
        qint64 listId = 0;
        const QString folder = makeFolder(root.path(), n, &listId);
        const qint64 before = sink.count();
        const EngineFigures e = runEngine(app.applicationFilePath(), folder, listId, message, port, connections);
        const qint64 engineCount = sink.count() - before;
        const SourceFigures s = runSource(port, n, connections, bytes);
        const qint64 sourceCount = sink.count() - before - engineCount;
        const double er = e.ms > 0 ? n * 1000.0 / e.ms : 0;
        const double sr = s.ms > 0 ? n * 1000.0 / s.ms : 0;
        peaks << e.peakKb;
        std::printf("%7d recipients\n", n);
        std::printf("  engine:      %7lld ms %8.0f messages/s  CPU %.2f s  peak RSS %ld kB  sink counted %lld"
                    "  confirmed %lld  complete %d  outcomes %s\n",
                    static_cast<long long>(e.ms), er, e.cpu, e.peakKb, static_cast<long long>(engineCount),
                    static_cast<long long>(e.confirmed), e.complete ? 1 : 0, qPrintable(e.outcomes));
        std::printf("  smtp-source: %7lld ms %8.0f messages/s  CPU %.2f s  sink counted %lld\n",
                    static_cast<long long>(s.ms), sr, s.cpu, static_cast<long long>(sourceCount));
        if (!e.ok || !s.ok || engineCount != n || sourceCount != n || e.confirmed != n
            || e.outcomes != QStringLiteral("1:%1,").arg(n)) {
            std::printf("  COUNTS DO NOT MATCH\n");
            rc = 1;
        }
        std::printf("  ratio engine / smtp-source: %.2f (target at least 0.70)\n", sr > 0 ? er / sr : 0.0);
        QDir(folder).removeRecursively();
    }
    if (peaks.size() >= 2 && peaks.first() > 0)
        std::printf("peak RSS %d / %d recipients: %.2f (target at most 1.20)\n", sizes.last(), sizes.first(),
                    double(peaks.last()) / peaks.first());
    sink.stop();
    return rc;
}
