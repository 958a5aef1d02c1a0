#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "ServerProcess.h"

// A private Dovecot POP3 server on 127.0.0.1 (tests/support/fixtures/dovecot_instance.sh):
// user "tester" / "s3cret", a Maildir the test fills, a plain port that offers STLS and a POP3S
// port, both with the test CA's localhost certificate. Failed logins cost no delay. Note that
// after a failed login Dovecot slows the next good one by seconds: give such tests their own instance.
class DovecotServer
{
public:
    static QString user() { return QStringLiteral("tester"); }
    static QString password() { return QStringLiteral("s3cret"); }

    struct Options
    {
        bool tls = true;  // false: one plain port without STLS, no POP3S port
        bool wrongHostCertificate = false;  // the certificate names another host (TestCa::wrongHostName)
    };

    DovecotServer();
    explicit DovecotServer(const Options& options);
    ~DovecotServer();

    bool start();
    void stop();
    bool isRunning() const;

    quint16 port() const;  // plain, STLS offered
    quint16 tlsPort() const;  // POP3S (0 without TLS)
    QString maildir() const;

    // Delivers one message (bytes as given, CR LF expected) atomically into Maildir/new.
    bool addMessage(const QByteArray& raw);
    void clearMailbox();
    // Messages still in the mailbox (new and cur), e.g. to see what a client deleted.
    int messageCount() const;

    QString log() const;
    QString errorString() const;
    ServerProcess& process();

private:
    Options m_options;
    std::unique_ptr<QTemporaryDir> m_dir;
    ServerProcess m_process;
    QString m_instance;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    int m_sequence = 0;
    QString m_error;
};
