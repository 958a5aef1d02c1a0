/*
 * Runs a real dovecot as a child process, serving POP3 from a Maildir on disk. start() prepares a
 * folder and a password file, lets a shell script write the configuration for two chosen ports,
 * then launches dovecot and waits until it answers. Tests put messages in, count them and clear
 * them directly in the Maildir, without going through the server. The mailbox functions depend on
 * m_instance, which is set only by a successful start() and stays set after stop().
 */
#include "DovecotServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include "TestCa.h"

namespace {
constexpr uid_t kMailUser = 65534;  // dovecot refuses to run mail processes as root
}

DovecotServer::DovecotServer() = default;

DovecotServer::DovecotServer(const Options& options)
    : m_options(options)
{
}

DovecotServer::~DovecotServer()
{
    stop();
}

bool DovecotServer::start()
{
    stop();
    m_error.clear();
    // Cleared before anything can fail, so both ports read 0 after an unsuccessful start.
    m_port = m_tlsPort = 0;
    TestCa& ca = TestCa::instance();
    if (!ca.isValid()) {
        m_error = ca.errorString();
        return false;
    }
    ca.installInDefaultConfiguration();

    // The mail processes run as nobody and must reach the Maildir: not below the private scratch folder.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velmora-pop3-XXXXXX"));
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("cannot make a folder for dovecot");
        return false;
    }
    // QTemporaryDir makes its folder for the owner alone. Mode 0755 lets the mail processes, which
    // run as another user, pass through it.
    QFile::setPermissions(m_dir->path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString pwFile = m_dir->filePath(QStringLiteral("password"));
    {
        QFile f(pwFile);
        // The folder is open to other users, so the file is restricted to its owner before the
        // password goes in. The enclosing block closes the file, which puts its content on disk
        // before the script is given the path.
        if (!f.open(QIODevice::WriteOnly)
            || !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || f.write(password().toUtf8()) != password().toUtf8().size()) {
            m_error = QStringLiteral("cannot write %1").arg(pwFile);
            return false;
        }
    }

    // A port found free can be taken by another process before dovecot binds it, so a failed
    // launch is repeated with new ports, up to five attempts in all.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = ServerProcess::freeTcpPort();
        quint16 tlsPort = ServerProcess::freeTcpPort();
        // Nothing is bound between the two calls, so both may return the same port. One more call
        // is made, and if the ports still match, this attempt is given up.
        if (tlsPort == port) {
            tlsPort = ServerProcess::freeTcpPort();
        }
        if (port == 0 || tlsPort == 0 || tlsPort == port) {
            continue;
        }
        // Each attempt has its own folder, i0 to i4, so nothing left by a failed launch mixes with
        // the next one.
        const QString instance = m_dir->filePath(QStringLiteral("i%1").arg(attempt));
        ServerProcess configure;
        const bool configured =
            configure.start(QStringLiteral("/bin/bash"),
                {QStringLiteral(VELMORA_FIXTURES_DIR "/dovecot_instance.sh"), instance, QString::number(port),
                    QString::number(tlsPort),
                    m_options.wrongHostCertificate ? ca.wrongHostCertPath() : ca.serverCertPath(),
                    m_options.wrongHostCertificate ? ca.wrongHostKeyPath() : ca.serverKeyPath(), pwFile,
                    m_options.tls ? QStringLiteral("tls") : QStringLiteral("plain")},
                QByteArrayLiteral("CONFIGURED"))
            && configure.waitForExit(10000) && configure.exitCode() == 0;
        // A failing script has nothing to do with a port taken at launch, so there is no retry,
        // and its error or output is passed on.
        if (!configured) {
            m_error = configure.errorString().isEmpty() ? configure.log() : configure.errorString();
            return false;
        }
        const bool tls = m_options.tls;
        // POP3 greets with "+OK" on the plain port. On the TLS port no clear text comes before the
        // handshake, so no expected greeting is given there, and without TLS that port is not
        // probed.
        const auto ready = [port, tlsPort, tls] {
            return ServerProcess::probeGreeting(port, "+OK", 500)
                && (!tls || ServerProcess::probeGreeting(tlsPort, {}, 500));
        };
        // The -F option keeps dovecot in the foreground, so it remains the child that m_process
        // watches and stops.
        if (m_process.startUntil(QStringLiteral("dovecot"),
                {QStringLiteral("-F"), QStringLiteral("-c"), instance + QStringLiteral("/dovecot.conf")},
                ready)) {
            m_port = port;
            m_tlsPort = m_options.tls ? tlsPort : 0;
            m_instance = instance;
            return true;
        }
        // Dovecot writes its reasons to its own log file, so that text is added to the process
        // error.
        QFile logFile(instance + QStringLiteral("/dovecot.log"));
        m_error = m_process.errorString()
            + (logFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(logFile.readAll()) : QString());
    }
    return false;
}

void DovecotServer::stop()
{
    m_process.stop();
}

bool DovecotServer::isRunning() const
{
    return m_process.isRunning();
}

quint16 DovecotServer::port() const
{
    return m_port;
}

quint16 DovecotServer::tlsPort() const
{
    return m_tlsPort;
}

QString DovecotServer::maildir() const
{
    return m_instance.isEmpty() ? QString() : m_instance + QStringLiteral("/home/tester/Maildir");
}

bool DovecotServer::addMessage(const QByteArray& raw)
{
    if (m_instance.isEmpty()) {
        return false;
    }
    // Maildir delivery: write in tmp/, then rename into new/ so the server never sees half a file.
    const QString name = QStringLiteral("%1.M%2P%3.velmora")
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(++m_sequence)
                             .arg(::getpid());
    const QString tmp = maildir() + QStringLiteral("/tmp/") + name;
    QFile f(tmp);
    // write() may only fill a buffer, so flush() is checked too; a full disk could otherwise go
    // unnoticed.
    if (!f.open(QIODevice::WriteOnly) || f.write(raw) != raw.size() || !f.flush()) {
        return false;
    }
    f.close();
    const QByteArray tmpName = QFile::encodeName(tmp);
    // Owner and mode are set before the rename, because the server may open a message as soon as
    // it appears in new/. Giving a file to another user needs root rights; without them the
    // temporary file is removed and the result is false.
    if (::chown(tmpName.constData(), kMailUser, kMailUser) != 0 || ::chmod(tmpName.constData(), 0600) != 0) {
        QFile::remove(tmp);
        return false;
    }
    return ::rename(
               tmpName.constData(), QFile::encodeName(maildir() + QStringLiteral("/new/") + name).constData())
        == 0;
}

void DovecotServer::clearMailbox()
{
    if (m_instance.isEmpty()) {
        return;
    }
    // A Maildir server moves messages from new/ to cur/ once it has seen them, so clearing new/
    // alone would leave some behind.
    for (const QString& sub : {QStringLiteral("new"), QStringLiteral("cur"), QStringLiteral("tmp")}) {
        QDir dir(maildir() + '/' + sub);
        for (const QString& name : dir.entryList(QDir::Files)) {
            dir.remove(name);
        }
    }
}

int DovecotServer::messageCount() const
{
    if (m_instance.isEmpty()) {
        return 0;
    }
    // Files in tmp/ are not yet delivered and are left out of the count.
    return static_cast<int>(QDir(maildir() + QStringLiteral("/new")).entryList(QDir::Files).size()
        + QDir(maildir() + QStringLiteral("/cur")).entryList(QDir::Files).size());
}

QString DovecotServer::log() const
{
    QString text = m_process.log();
    QFile f(m_instance + QStringLiteral("/dovecot.log"));
    // Without an instance the path above would be /dovecot.log in the root folder, so m_instance
    // is tested before the file is opened.
    if (!m_instance.isEmpty() && f.open(QIODevice::ReadOnly)) {
        text += QString::fromUtf8(f.readAll());
    }
    return text;
}

QString DovecotServer::errorString() const
{
    return m_error;
}

ServerProcess& DovecotServer::process()
{
    return m_process;
}
