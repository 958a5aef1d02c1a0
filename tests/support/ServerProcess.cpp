/*
 * Runs one external program for a test and gathers its output. Both waiting starts go through
 * launch(), which ends any earlier run and resets the state, then poll with waitUntil(). That
 * polling runs the event loop, which lets QProcess read the pipes and notice an exit. collect()
 * moves what has arrived into the two output buffers, from which the ready line, log() and the
 * error text are taken. A start that fails after launch ends in fail(), which stops the program
 * before it records why.
 */
#include "ServerProcess.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <cerrno>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

ServerProcess::ServerProcess(QObject* parent)
    : QObject(parent)
    , m_process(new QProcess(this))
{
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setInputChannelMode(QProcess::ManagedInputChannel);
    // The modifier runs in the child between fork and exec, so only async-signal-safe calls may be
    // added here.
    m_process->setChildProcessModifier([] {
        // Own group: stop() reaches the server's helpers too. Death signal: a test program that
        // crashes or is killed takes its servers with it.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
}

ServerProcess::~ServerProcess()
{
    stop();
}

void ServerProcess::setWorkingDirectory(const QString& dir)
{
    m_process->setWorkingDirectory(dir);
}

void ServerProcess::setProcessEnvironment(const QProcessEnvironment& env)
{
    m_process->setProcessEnvironment(env);
}

bool ServerProcess::launch(const QString& program, const QStringList& arguments)
{
    // QProcess refuses to start while a process is running. Stopping also collects the old output,
    // so the buffers must be cleared after it.
    stop();
    m_stdout.clear();
    m_stderr.clear();
    m_readyLine.clear();
    m_error.clear();
    m_pid = 0;
    m_program = program;
    m_process->start(program, arguments);
    if (!m_process->waitForStarted(DefaultStartTimeoutMs)) {
        fail(QStringLiteral("cannot start %1: %2").arg(program, m_process->errorString()));
        return false;
    }
    // Kept as a copy because QProcess reports 0 once the process has ended. It stays 0 after a
    // failed launch.
    m_pid = m_process->processId();
    return true;
}

bool ServerProcess::start(
    const QString& program, const QStringList& arguments, const QByteArray& readyPrefix, int timeoutMs)
{
    if (!launch(program, arguments)) {
        return false;
    }
    // Offset of the first line not yet examined. With "a\nREADY 5\n" the first pass ends at 1 and
    // moves this to 2, and the next finds "READY 5". An unfinished line leaves it alone for the
    // next poll.
    qsizetype scanned = 0;
    bool ready = false;
    waitUntil(
        [&] {
            const bool ended = !isRunning();  // read before the output: what it printed last is in
            collect();
            for (;;) {
                const qsizetype end = m_stdout.indexOf('\n', scanned);
                if (end < 0) {
                    return ended;
                }
                const QByteArray line = m_stdout.mid(scanned, end - scanned).trimmed();
                scanned = end + 1;
                if (line.startsWith(readyPrefix)) {
                    m_readyLine = line;
                    ready = true;
                    return true;
                }
            }
        },
        timeoutMs, 5);
    // The result of waitUntil() does not decide, since it is also true when the program ended. A
    // program that printed its line and then ended counts as ready.
    if (ready) {
        return true;
    }
    fail(isRunning() ? QStringLiteral("%1 not ready within %2 ms").arg(program).arg(timeoutMs)
                     : QStringLiteral("%1 ended before it was ready").arg(program));
    return false;
}

bool ServerProcess::startUntil(
    const QString& program, const QStringList& arguments, const std::function<bool()>& ready, int timeoutMs)
{
    if (!launch(program, arguments)) {
        return false;
    }
    bool exited = false;
    const bool ok = waitUntil(
        [&] {
            // The exit is checked first, so ready() is not asked about a server already seen to be
            // gone.
            if (!isRunning()) {
                exited = true;
                return true;
            }
            return ready();
        },
        timeoutMs, 10);
    if (ok && !exited) {
        return true;
    }
    fail(exited ? QStringLiteral("%1 ended before it was ready").arg(program)
                : QStringLiteral("%1 not ready within %2 ms").arg(program).arg(timeoutMs));
    return false;
}

void ServerProcess::fail(const QString& why)
{
    // Stopping first puts what the program prints while shutting down into the message.
    stop();
    collect();
    m_error = why + QStringLiteral("\n--- output ---\n") + log();
}

void ServerProcess::stop(int graceMs)
{
    if (m_process->state() == QProcess::NotRunning) {
        return;
    }
    // Read now, because it is gone after the process finishes and the last group kill still needs
    // it. The checks for pid > 0 matter: kill() with 0 would signal the test program's own group.
    const pid_t pid = static_cast<pid_t>(m_process->processId());
    if (pid > 0) {
        // The group first (helpers), then the leader in case it left the group.
        ::kill(-pid, SIGTERM);
        ::kill(pid, SIGTERM);
    }
    if (!m_process->waitForFinished(graceMs) && pid > 0) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        m_process->waitForFinished(DefaultStopTimeoutMs);
    }
    if (pid > 0) {
        // Whatever the leader left in its group (helpers that ignore SIGTERM) goes too.
        ::kill(-pid, SIGKILL);
    }
    collect();
}

bool ServerProcess::isRunning() const
{
    return m_process->state() != QProcess::NotRunning;
}

bool ServerProcess::waitForExit(int timeoutMs)
{
    const bool ended = waitUntil([&] { return !isRunning(); }, timeoutMs, 5);
    collect();
    return ended;
}

int ServerProcess::exitCode() const
{
    // Without the m_pid test, an object that never started a program would report a normal exit
    // with code 0.
    if (m_pid == 0 || isRunning() || m_process->exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return m_process->exitCode();
}

qint64 ServerProcess::pid() const
{
    return m_pid;
}

QString ServerProcess::program() const
{
    return m_program;
}

QByteArray ServerProcess::readyLine() const
{
    return m_readyLine;
}

void ServerProcess::collect() const
{
    m_stdout += m_process->readAllStandardOutput();
    m_stderr += m_process->readAllStandardError();
}

QString ServerProcess::log() const
{
    collect();
    // All of stdout comes before all of stderr, so the order between them is lost. Decoding the
    // whole buffers keeps a UTF-8 character intact when it arrived in two reads.
    return QString::fromUtf8(m_stdout) + QString::fromUtf8(m_stderr);
}

QString ServerProcess::errorString() const
{
    return m_error;
}

bool ServerProcess::waitUntil(const std::function<bool()>& condition, int timeoutMs, int stepMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Tested before the deadline, so the condition is checked at least once, even with a
        // timeout of 0.
        if (condition()) {
            return true;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        // The last step is cut to the time left: with a step of 10 and 4 ms remaining it waits 4
        // ms.
        QTest::qWait(qMax(1, qMin<int>(stepMs, static_cast<int>(deadline.remainingTime()))));
    }
}

quint16 ServerProcess::freeTcpPort()
{
    // Port 0 lets the system choose. The socket closes on return, which frees the port for the
    // server and for anyone else.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    return server.serverPort();
}

bool ServerProcess::probeGreeting(quint16 port, const QByteArray& greetingPrefix, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    if (greetingPrefix.isEmpty()) {
        return true;
    }
    QElapsedTimer clock;
    // The clock starts after connecting, so the whole probe can take up to twice timeoutMs.
    clock.start();
    while (!socket.canReadLine()) {
        const int left = timeoutMs - static_cast<int>(clock.elapsed());
        if (left <= 0 || !socket.waitForReadyRead(left)) {
            return false;
        }
    }
    return socket.readLine().startsWith(greetingPrefix);
}
