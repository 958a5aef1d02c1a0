#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "ServerProcess.h"

// Postfix's smtp-sink on 127.0.0.1: a fast SMTP server that accepts and discards everything,
// for load and queue tests. It counts what it receives (its -c counters) and can keep each
// message in a dump folder.
class SmtpSink
{
public:
    struct Options
    {
        int backlog = 100;
        bool dump = false;  // keep every message in dumpDir()
        QStringList extraArgs;  // further smtp-sink options, e.g. {"-f", "rcpt"} to refuse RCPT
    };

    SmtpSink();
    ~SmtpSink();

    bool start();
    bool start(const Options& options);
    void stop();
    bool isRunning() const;

    quint16 port() const;
    QString dumpDir() const;
    // Messages whose end of DATA the sink has answered, from its running counters.
    int messageCount() const;
    // Finished sessions (QUIT or disconnect), from the same counters; the readiness probe is one.
    int sessionCount() const;
    bool waitForMessages(int n, int timeoutMs = 10000) const;
    // The dumped messages (smtp-sink's format: X-Client-Addr, X-Helo-Args, X-Mail-Args, X-Rcpt-Args
    // lines, its Received line, then the message), in no particular order.
    QList<QByteArray> dumpedMessages() const;

    static QString program(const QString& name);
    QString log() const;
    QString errorString() const;
    ServerProcess& process();

private:
    int counter(const QByteArray& name) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    ServerProcess m_process;
    quint16 m_port = 0;
    bool m_dumping = false;
    QString m_error;
};

// Postfix's smtp-source against a port on 127.0.0.1: the reference load generator.
class SmtpSource
{
public:
    struct Result
    {
        bool finished = false;  // ended within the bound (else it was killed)
        int exitCode = -1;
        qint64 elapsedMs = 0;
        QString output;
    };

    // Runs "smtp-source <args> 127.0.0.1:<port>", at most timeoutMs.
    static Result run(const QStringList& args, quint16 port, int timeoutMs = 60000);
};
