#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

// One server program that a test starts and must not leak: started from an argument list (never a
// shell), waited for with a bound, stopped with SIGTERM and then SIGKILL. The child gets its own
// process group and dies with the test program, so a crashing test leaves nothing behind.
class ServerProcess : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultStartTimeoutMs = 10000;
    static constexpr int DefaultStopTimeoutMs = 3000;

    explicit ServerProcess(QObject* parent = nullptr);
    ~ServerProcess() override;

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    void setWorkingDirectory(const QString& dir);
    void setProcessEnvironment(const QProcessEnvironment& env);

    // Starts the program and waits until it prints a line beginning with readyPrefix on stdout.
    // Fails (and stops the program) when it exits first or the bound passes.
    bool start(const QString& program, const QStringList& arguments,
        const QByteArray& readyPrefix = QByteArrayLiteral("READY"), int timeoutMs = DefaultStartTimeoutMs);
    // Starts the program and waits until ready() returns true (polled in small steps, events run).
    bool startUntil(const QString& program, const QStringList& arguments, const std::function<bool()>& ready,
        int timeoutMs = DefaultStartTimeoutMs);

    // Starts the program without waiting for anything (for programs that do a job and end).
    bool launch(const QString& program, const QStringList& arguments);

    // SIGTERM to the process group, SIGKILL after graceMs; returns when the process is reaped.
    void stop(int graceMs = DefaultStopTimeoutMs);

    bool isRunning() const;
    // Waits (events running) until the program ends by itself; false if still running after timeoutMs.
    bool waitForExit(int timeoutMs);
    // Exit code of the ended program; -1 while running, when never started or killed by a signal.
    int exitCode() const;
    qint64 pid() const;  // the last started process, also after it ended (0 if never)
    QString program() const;
    // The READY line the program printed, without the line end.
    QByteArray readyLine() const;
    // Everything the program wrote to stdout and stderr so far.
    QString log() const;
    // Why start() failed, for test messages.
    QString errorString() const;

    // Polls condition every stepMs while running the event loop, at most timeoutMs. True when met.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs, int stepMs = 10);
    // A TCP port on 127.0.0.1 that was free a moment ago.
    static quint16 freeTcpPort();
    // True when a TCP connection to 127.0.0.1:port is accepted and the first line read from it
    // begins with greetingPrefix (an empty prefix: connecting is enough).
    static bool probeGreeting(quint16 port, const QByteArray& greetingPrefix, int timeoutMs = 500);

private:
    void collect() const;
    void fail(const QString& why);

    QProcess* m_process;
    qint64 m_pid = 0;
    QString m_program;
    QByteArray m_readyLine;
    QString m_error;
    mutable QByteArray m_stdout;
    mutable QByteArray m_stderr;
};
