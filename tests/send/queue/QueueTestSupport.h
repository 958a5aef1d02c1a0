/*
 * Helpers that let a test drive a WodQueue and see all it reports. A test fills in a RelayConfig,
 * applies it to the queue, sends files made by MessageFiles and waits on the lists of a
 * QueueRecorder. The recorder connects in its constructor through lambdas that hold its own
 * address, so a copy of it would stay empty while the signals went on to the first one. Nothing
 * arrives unless the event loop runs or the queue emits inside a call.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

#include "TestEnvironment.h"
#include "WodQueue.h"

// Everything a queue tells its owner, in order.
struct QueueRecorder
{
    struct Finished
    {
        QString address;
        qint32 idMailing, idAddress;
        int outcome;
        qint32 number;
        QString text;
    };
    struct ErrorEvent
    {
        QString address;
        qint32 number;
        QString text;
        bool direct;
        qint64 atMs;
    };
    struct Ok
    {
        QString address;
        qint32 idMailing, idAddress;
        qint64 atMs;
    };

    explicit QueueRecorder(WodQueue& q)
        : queue(q)
    {
        // Times in the lists count from here, not from a send, so only the difference between two
        // of them means anything.
        clock.start();
        QObject::connect(&q, &WodQueue::EmailOK, [this](const QString& a, qint32 m, qint32 id) {
            ok.append({a, m, id, clock.elapsed()});
        });
        // The number, text and direct flag come by reference. They are copied into the list before
        // onError runs, so the list keeps what the queue reported even if the hook changes them.
        QObject::connect(&q, &WodQueue::Error, [this](const QString& a, qint32& n, QString& t, bool& d) {
            errors.append({a, n, t, d, clock.elapsed()});
            if (onError)
                onError(a, n, t, d);
        });
        QObject::connect(&q, &WodQueue::MessageFinished,
            [this](const QString& a, qint32 m, qint32 id, int outcome, qint32 n, const QString& t) {
                finished.append({a, m, id, outcome, n, t});
            });
        // Keeps the last value reported, not a sum.
        QObject::connect(&q, &WodQueue::bytesSent, [this](double b) { bytes = b; });
    }

    bool waitFinished(int n, int ms = 30000)
    {
        // Satisfied by n outcomes or more. A test that wants exactly n has to check the size again
        // after some further waiting.
        return QTest::qWaitFor([&] { return finished.size() >= n; }, ms);
    }
    int count(int outcome) const
    {
        int c = 0;
        for (const Finished& f : finished)
            c += f.outcome == outcome ? 1 : 0;
        return c;
    }
    // Final outcomes per address id; a second one for an id shows as a count above 1.
    QMap<qint32, int> outcomesPerId() const
    {
        QMap<qint32, int> m;
        for (const Finished& f : finished)
            ++m[f.idAddress];
        return m;
    }

    WodQueue& queue;
    QElapsedTimer clock;
    QList<Ok> ok;
    QList<ErrorEvent> errors;
    QList<Finished> finished;
    double bytes = 0;
    // Runs inside the queue's own emit, so calls it makes on the queue are nested in the queue's
    // code. Empty unless a test sets it.
    std::function<void(const QString&, qint32&, QString&, bool&)> onError;
};

// Relay without a login on 127.0.0.1:port; the other values as a run passes them.
struct RelayConfig
{
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    QString login, password;
    bool authenticate = false;
    bool ssl = false;
    int timeout = 10;
    int connections = 1;
    int retries = 0;
    int retryPause = 0;
    bool directOnError = false;
    QString dnsServer = QStringLiteral("127.0.0.1");
    bool logErrors = false;
    bool useCache = true;
    QString loginDomain;
    bool backup = false;
    QString backHost;
    int backPort = 0;
    QString backLogin, backPassword;
    bool backAuthenticate = false;
    bool backSsl = false;

    bool apply(WodQueue& q) const
    {
        WodQueue::Options o;
        o.timeout = timeout;
        o.connections = connections;
        o.retries = retries;
        o.retryPause = retryPause;
        o.directSendOnError = directOnError;
        o.dnsServer = dnsServer;
        o.logErrors = logErrors;
        o.useCache = useCache;
        o.loginDomain = loginDomain;
        // Stays without a value unless backup is set; the other back fields then have no effect.
        std::optional<WodQueue::Route> back;
        if (backup)
            back = WodQueue::Route{backHost, backPort, backLogin, backPassword, backAuthenticate, backSsl};
        return q.SetSmtpServer(WodQueue::Route{host, port, login, password, authenticate, ssl}, back, o);
    }
};

// A folder of message files whose To line names someone else than the envelope recipient, so that
// a test sees the queue never takes the recipient from the message.
struct MessageFiles
{
    explicit MessageFiles(int bytes = 0)
        : folder(TestEnvironment::newFolder(QStringLiteral("msgs")))
        , size(bytes)
    {
    }

    // The same n gives the same path and overwrites the earlier file. An empty string means the
    // file could not be opened.
    QString make(int n)
    {
        const QString path = QDir(folder).filePath(QStringLiteral("m%1.eml").arg(n));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        QByteArray m = "From: Run <sender@example.org>\r\nTo: Not The Envelope <to-line@example.invalid>\r\n"
                       "Subject: message "
            + QByteArray::number(n) + "\r\n\r\nbody of message " + QByteArray::number(n) + "\r\n";
        // Each pass adds 72 bytes, so the size is a minimum: 150 bytes with a size of 200 become
        // 222.
        while (m.size() < size)
            m += QByteArray(70, 'x') + "\r\n";
        f.write(m);
        return path;
    }

    QString folder;
    int size;
};

inline QString rcpt(int n)
{
    return QStringLiteral("rcpt%1@example.net").arg(n);
}
