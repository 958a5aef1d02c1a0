#pragma once

#include <QByteArrayList>
#include <QList>
#include <QString>

#include "ServerProcess.h"

// A scripted POP3 server on 127.0.0.1 (fixtures/pop3_fault_server.py) for the faults a real server
// does not make on request: refusals, drops, silence, trickling, hidden STLS, answers without end.
// User "tester", password "s3cret". The scenarios are listed in the script.
class Pop3FaultServer
{
public:
    static QString password() { return QStringLiteral("s3cret"); }

    Pop3FaultServer();
    ~Pop3FaultServer();

    // messagesFolder: the mailbox is its files in name order; empty: two small built-in messages.
    // pipelining: CAPA lists PIPELINING.
    bool start(const QString& scenario, const QString& messagesFolder = QString(), bool pipelining = false);
    void stop();
    quint16 port() const { return m_port; }
    // Every command line the server received, in order.
    QByteArrayList commands() const;
    // For every command line received, in order: how many command lines had already arrived
    // behind it, unanswered, when the server took it (a client that waits for each answer: 0).
    QList<int> pendingBehind() const;
    QString errorString() const { return m_error; }

private:
    ServerProcess m_process;
    QString m_record;
    quint16 m_port = 0;
    QString m_error;
};
