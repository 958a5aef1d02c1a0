#pragma once

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "ServerProcess.h"

// An authoritative DNS server on 127.0.0.x port 53 (UDP and TCP) that answers only what the test
// defines (tests/support/fixtures/dns_server.py); every other name is NXDOMAIN and nothing is
// forwarded. Point QDnsLookup::setNameserver() at address(). Qt cannot use another port, hence a
// different loopback address per instance; records may be added before or after start().
class DnsTestServer
{
public:
    // An empty address picks one of 127.0.0.2-254 from a per-process sequence offset by the pid,
    // so parallel test programs rarely collide; a taken address makes start() try the next one.
    explicit DnsTestServer(const QString& address = QString());
    ~DnsTestServer();

    void addMx(const QString& domain, int preference, const QString& host);
    void addA(const QString& host, const QString& ipv4);
    void addAaaa(const QString& host, const QString& ipv6);
    // The name exists but has no records: NOERROR with an empty answer.
    void setNoAnswer(const QString& domain);
    // The server fails for this name: SERVFAIL.
    void setServerFailure(const QString& domain);

    bool start();
    void stop();
    bool isRunning() const;
    QHostAddress address() const;
    quint16 port() const { return 53; }

    QString log() const;
    QString errorString() const;
    ServerProcess& process();

private:
    bool writeRecords();
    static QString nextAddress();

    QString m_address;
    std::unique_ptr<QTemporaryDir> m_dir;
    ServerProcess m_process;
    QMap<QString, QList<QPair<int, QString>>> m_mx;
    QMap<QString, QStringList> m_a;
    QMap<QString, QStringList> m_aaaa;
    QSet<QString> m_noAnswer;
    QSet<QString> m_servFail;
    QString m_error;
};
