#pragma once

#include <QSslCertificate>
#include <QString>

// The certificates of one test program, made once on first use in its scratch folder:
// - our CA and a server certificate for localhost (DNS:localhost, IP:127.0.0.1) signed by it;
// - a certificate for "other.test" signed by our CA (host-name mismatch);
// - an unrelated CA with its own localhost certificate (a chain the client must not trust).
// Keys are unencrypted PEM files; certificates PEM.
class TestCa
{
public:
    static TestCa& instance();

    bool isValid() const;
    QString errorString() const;

    QString caCertPath() const;
    QSslCertificate caCertificate() const;
    QString caKeyPath() const;

    QString serverCertPath() const;
    QString serverKeyPath() const;

    QString foreignCaCertPath() const;
    QString foreignCertPath() const;
    QString foreignKeyPath() const;

    QString wrongHostCertPath() const;
    QString wrongHostKeyPath() const;
    static QString wrongHostName() { return QStringLiteral("other.test"); }

    // Adds our CA (never the foreign one) to QSslConfiguration::defaultConfiguration(), so every
    // socket made afterwards verifies our servers as it would a real one. Idempotent.
    void installInDefaultConfiguration();

private:
    TestCa();
    bool make();

    QString m_dir;
    QString m_error;
    bool m_valid = false;
    bool m_installed = false;
    QSslCertificate m_ca;
};
