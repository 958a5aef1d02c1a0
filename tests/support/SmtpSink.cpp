/*
 * Runs Postfix's smtp-sink and smtp-source through ServerProcess. A sink start makes a fresh
 * folder, tries free ports until the sink greets, and only then publishes the port. Message and
 * session counts are not kept here but parsed from the sink's output on each call, so they follow
 * whatever ServerProcess has collected. Dumped messages are read back from the folder, which
 * outlives stop() and goes with the next start or the object.
 */
#include "SmtpSink.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

// The sink drops to "nobody", so its folder cannot live in the test's private scratch folder.
std::unique_ptr<QTemporaryDir> makeSharedDir(const QString& hint)
{
    auto dir =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velmora-%1-XXXXXX").arg(hint));
    if (!dir->isValid()) {
        return nullptr;
    }
    // QTemporaryDir makes the folder private to its owner. The execute bits let other users pass
    // through to a known path inside without listing the folder.
    QFile::setPermissions(dir->path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ExeGroup
            | QFileDevice::ExeOther);
    return dir;
}

}  // namespace

SmtpSink::SmtpSink() = default;

SmtpSink::~SmtpSink()
{
    stop();
}

QString SmtpSink::program(const QString& name)
{
    // The first executable match wins. Otherwise the bare name is returned, which leaves the
    // search to PATH when the process starts.
    for (const char* dir : {"/usr/sbin/", "/usr/lib/postfix/sbin/", "/usr/bin/"}) {
        const QString path = QString::fromLatin1(dir) + name;
        if (QFileInfo(path).isExecutable()) {
            return path;
        }
    }
    return name;
}

bool SmtpSink::start()
{
    return start(Options());
}

bool SmtpSink::start(const Options& options)
{
    // Must come before m_dir is replaced, since that deletes the folder a running sink may still
    // write to.
    stop();
    m_error.clear();
    m_port = 0;
    m_dumping = options.dump;
    m_dir = makeSharedDir(QStringLiteral("sink"));
    if (!m_dir) {
        m_error = QStringLiteral("cannot make a folder for smtp-sink");
        return false;
    }
    if (options.dump) {
        // dumpDir() is empty until m_dir and m_dumping are set, so this cannot move up. Giving a
        // folder to another user needs root rights, so dumping fails without them.
        if (!QDir().mkpath(dumpDir())
            || ::chown(QFile::encodeName(dumpDir()).constData(), kNobody, kNobody) != 0) {
            m_error = QStringLiteral("cannot prepare %1 for user nobody").arg(dumpDir());
            return false;
        }
    }
    const QString sink = program(QStringLiteral("smtp-sink"));
    // A port free a moment ago can be taken before the sink binds it: then try another one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = ServerProcess::freeTcpPort();
        if (port == 0) {
            continue;
        }
        QStringList args{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("-c")};
        if (options.dump) {
            args << QStringLiteral("-d") << dumpDir() + '/';
        }
        args << options.extraArgs << QStringLiteral("127.0.0.1:%1").arg(port)
             << QString::number(options.backlog);
        // Waiting for the 220 greeting means that an accepted connection alone is not enough.
        // m_port stays 0 unless this succeeds.
        if (m_process.startUntil(
                sink, args, [port] { return ServerProcess::probeGreeting(port, "220", 500); })) {
            m_port = port;
            return true;
        }
        m_error = m_process.errorString();
    }
    return false;
}

void SmtpSink::stop()
{
    m_process.stop();
}

bool SmtpSink::isRunning() const
{
    return m_process.isRunning();
}

quint16 SmtpSink::port() const
{
    return m_port;
}

QString SmtpSink::dumpDir() const
{
    return m_dir && m_dumping ? m_dir->filePath(QStringLiteral("dump")) : QString();
}

int SmtpSink::counter(const QByteArray& name) const
{
    // -c rewrites one status line with CR: "sess=N quit=N mesg=N"; the last one is current.
    const QByteArray out = m_process.log().toLatin1();
    const QByteArray key = name + '=';
    // In "mesg=9\rsess=10 quit=9 mesg=10" the last "mesg=" is found and the digits after it give
    // 10. Before the first status line the count is 0.
    const qsizetype at = out.lastIndexOf(key);
    if (at < 0) {
        return 0;
    }
    qsizetype end = at + key.size();
    while (end < out.size() && out.at(end) >= '0' && out.at(end) <= '9') {
        ++end;
    }
    return out.mid(at + key.size(), end - at - key.size()).toInt();
}

int SmtpSink::messageCount() const
{
    return counter("mesg");
}

int SmtpSink::sessionCount() const
{
    return counter("sess");
}

bool SmtpSink::waitForMessages(int n, int timeoutMs) const
{
    // More than n also counts as success. The wait has to run events, or no new status output
    // would reach messageCount().
    return ServerProcess::waitUntil([&] { return messageCount() >= n; }, timeoutMs, 10);
}

QList<QByteArray> SmtpSink::dumpedMessages() const
{
    QList<QByteArray> out;
    // Without this check an empty path would make QDir list the current directory.
    if (dumpDir().isEmpty()) {
        return out;
    }
    const QDir dir(dumpDir());
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) {
            out << f.readAll();
        }
    }
    return out;
}

QString SmtpSink::log() const
{
    return m_process.log();
}

QString SmtpSink::errorString() const
{
    return m_error;
}

ServerProcess& SmtpSink::process()
{
    return m_process;
}

SmtpSource::Result SmtpSource::run(const QStringList& args, quint16 port, int timeoutMs)
{
    Result result;
    ServerProcess source;
    QElapsedTimer clock;
    // Started before the launch, so elapsedMs includes the time to start the program.
    clock.start();
    if (!source.launch(SmtpSink::program(QStringLiteral("smtp-source")),
            args + QStringList{QStringLiteral("127.0.0.1:%1").arg(port)})) {
        result.output = source.errorString();
        return result;
    }
    result.finished = source.waitForExit(timeoutMs);
    result.elapsedMs = clock.elapsed();
    // Ends a program that outlasted the bound. It comes after the elapsed time is read, so the
    // grace period is not counted, and before exitCode(), which gives -1 for a running process.
    source.stop();
    result.exitCode = source.exitCode();
    result.output = source.log();
    return result;
}
