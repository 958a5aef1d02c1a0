/*
 * Runs a Python SMTP server for tests and reads back what it received. start() turns the options
 * into command line switches, waits for the READY line and takes the port from it. From then on
 * the server and the test share only a temporary folder: the server is given paths there for mail
 * and events, and the readers look at the files afresh on each call. That folder stays after
 * stop(), so results can still be read until the next start or the end of the object.
 */
#include "SmtpTestServer.h"

#include <QDir>
#include <QFile>

#include "TestCa.h"
#include "TestEnvironment.h"

namespace {
const QString kPython = QStringLiteral("/usr/bin/python3");
}

SmtpTestServer::SmtpTestServer() = default;

SmtpTestServer::~SmtpTestServer()
{
    stop();
}

bool SmtpTestServer::start()
{
    return start(Options());
}

bool SmtpTestServer::start(const Options& options)
{
    // The old server must be gone before m_dir is replaced below, because that removes the folder
    // it works in.
    stop();
    m_error.clear();
    m_port = 0;
    const QString root =
        TestEnvironment::scratchRoot().isEmpty() ? QDir::tempPath() : TestEnvironment::scratchRoot();
    // QTemporaryDir does not create missing parent folders.
    QDir().mkpath(root);
    m_dir = std::make_unique<QTemporaryDir>(root + QStringLiteral("/smtp-XXXXXX"));
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("cannot make a folder for the SMTP server");
        return false;
    }
    QDir().mkpath(mailDir());

    // The password goes in a private file, not on the command line where ps shows it.
    const QString passwordFile = m_dir->filePath(QStringLiteral("password"));
    {
        // The inner block closes the file, which flushes the password to disk before the server is
        // started. Permissions are narrowed before anything is written, and the length is compared
        // in UTF-8 bytes, not characters.
        QFile f(passwordFile);
        if (!f.open(QIODevice::WriteOnly)
            || !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || f.write(options.password.toUtf8()) != options.password.toUtf8().size()) {
            m_error = QStringLiteral("cannot write %1").arg(passwordFile);
            return false;
        }
    }

    QStringList args{QStringLiteral(VELMORA_FIXTURES_DIR "/smtp_server.py"), QStringLiteral("--dir"),
        mailDir(), QStringLiteral("--user"), options.user, QStringLiteral("--password-file"), passwordFile,
        QStringLiteral("--auth-mechanisms"), options.authMechanisms.join(',')};
    if (options.starttls || options.implicitTls) {
        TestCa& ca = TestCa::instance();
        if (!ca.isValid()) {
            m_error = ca.errorString();
            return false;
        }
        ca.installInDefaultConfiguration();
        // Certificate and key fall back separately, so a caller who gives its own certificate must
        // see that the key matches it.
        args << QStringLiteral("--cert")
             << (options.certPath.isEmpty() ? ca.serverCertPath() : options.certPath)
             << QStringLiteral("--key") << (options.keyPath.isEmpty() ? ca.serverKeyPath() : options.keyPath);
        // Implicit TLS wins when both options are set.
        args << (options.implicitTls ? QStringLiteral("--implicit-tls") : QStringLiteral("--starttls"));
    }
    if (options.requireTls) {
        args << QStringLiteral("--require-tls");
    }
    // This option and pipelining are on unless switched off, so a switch is passed only for the
    // false value.
    if (!options.authRequired) {
        args << QStringLiteral("--no-auth-required");
    }
    if (options.noEhlo) {
        args << QStringLiteral("--no-ehlo");
    }
    if (!options.pipelining) {
        args << QStringLiteral("--no-pipelining");
    }
    if (!options.stallOn.isEmpty()) {
        args << QStringLiteral("--stall-on") << options.stallOn.toUpper();
    }
    if (!options.dropOn.isEmpty()) {
        args << QStringLiteral("--drop-on") << options.dropOn.toUpper();
    }
    if (options.keepBeforeDot) {
        args << QStringLiteral("--keep-before-dot");
    }
    if (options.failSessions > 0) {
        args << QStringLiteral("--fail-sessions") << QString::number(options.failSessions);
    }
    // The switch is repeated for each entry, with the key in lower case: key "Bob" with value 550
    // becomes "bob=550". The data codes below work the same way.
    for (auto it = options.rcptCodes.cbegin(); it != options.rcptCodes.cend(); ++it)
        args << QStringLiteral("--rcpt-code")
             << QStringLiteral("%1=%2").arg(it.key().toLower()).arg(it.value());
    for (auto it = options.dataCodes.cbegin(); it != options.dataCodes.cend(); ++it)
        args << QStringLiteral("--data-code")
             << QStringLiteral("%1=%2").arg(it.key().toLower()).arg(it.value());
    if (!options.refusalText.isEmpty()) {
        args << QStringLiteral("--reply-text") << options.refusalText;
    }
    if (options.echoCredentials) {
        args << QStringLiteral("--echo-credentials");
    }
    args << QStringLiteral("--host") << options.host;
    args << QStringLiteral("--events") << m_dir->filePath(QStringLiteral("events.txt"));
    // Reply codes where 0 means that no switch is passed. A rejectRcpt of 550 adds "--reject-rcpt
    // 550".
    const struct
    {
        int code;
        const char* flag;
    } codes[] = {{options.refuseAtConnect, "--refuse-at-connect"}, {options.rejectMail, "--reject-mail"},
        {options.rejectRcpt, "--reject-rcpt"}, {options.rejectData, "--reject-data"}};
    for (const auto& c : codes) {
        if (c.code != 0) {
            args << QString::fromLatin1(c.flag) << QString::number(c.code);
        }
    }

    // The script picks a port that was free a moment ago; another program may take it before the
    // bind. Such a start ends before READY: try again with a new port.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        started = m_process.start(kPython, args);
        // A pid of 0 means the interpreter could not be launched at all, so another attempt would
        // not help. Any other failure is retried, a timeout included, so three silent starts can
        // take three full timeouts.
        if (!started && m_process.pid() == 0) {
            break;
        }
    }
    if (!started) {
        m_error = m_process.errorString();
        return false;
    }
    bool ok = false;
    // Skips the six characters of "READY ", so "READY 2525" gives 2525. A bare "READY" leaves
    // nothing to convert and clears ok.
    const int port = m_process.readyLine().mid(6).trimmed().toInt(&ok);
    // The range is checked before the cast, as 65536 would wrap to 0 in a quint16.
    if (!ok || port <= 0 || port > 65535) {
        m_error = QStringLiteral("bad READY line: %1").arg(QString::fromUtf8(m_process.readyLine()));
        // The server is up at this point, but no test could reach it without a port.
        m_process.stop();
        return false;
    }
    m_port = static_cast<quint16>(port);
    return true;
}

void SmtpTestServer::stop()
{
    // m_port and m_dir are left as they are, so port() still gives the old number after a stop.
    m_process.stop();
}

bool SmtpTestServer::isRunning() const
{
    return m_process.isRunning();
}

quint16 SmtpTestServer::port() const
{
    return m_port;
}

QString SmtpTestServer::mailDir() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("mail")) : QString();
}

QStringList SmtpTestServer::messageFiles() const
{
    // mailDir() is empty before the first start, and QDir would take that as the current
    // directory.
    if (!m_dir) {
        return {};
    }
    // Names begin with a zero-padded arrival number, so name order is arrival order.
    return QDir(mailDir()).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
}

QList<QByteArray> SmtpTestServer::messages() const
{
    QList<QByteArray> out;
    const QDir dir(mailDir());
    // Files that cannot be opened are left out, so the list can be shorter than messageCount().
    for (const QString& name : messageFiles()) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) {
            out << f.readAll();
        }
    }
    return out;
}

int SmtpTestServer::messageCount() const
{
    return static_cast<int>(messageFiles().size());
}

bool SmtpTestServer::waitForMessages(int n, int timeoutMs) const
{
    return ServerProcess::waitUntil([&] { return messageCount() >= n; }, timeoutMs, 10);
}

// Removes at most three leading "X-Test-" lines. From "X-Test-A: 1\r\nHi\r\n" the first line ends
// at 11, the position moves to 13 and "Hi\r\n" is returned. A fourth such line would be kept as
// part of the message.
QByteArray SmtpTestServer::body(const QByteArray& received)
{
    qsizetype pos = 0;
    for (int i = 0; i < 3; ++i) {
        const qsizetype end = received.indexOf("\r\n", pos);
        if (end < 0 || !received.mid(pos, 7).startsWith("X-Test-")) {
            return received.mid(pos);
        }
        pos = end + 2;
    }
    return received.mid(pos);
}

// Looks only at the first three lines, so fields further down in the message are not searched. The
// name is given without its colon and is case-sensitive: "A" finds "A: b" and returns "b". A
// missing field and an empty one both give an empty result.
QByteArray SmtpTestServer::envelopeField(const QByteArray& received, const QByteArray& name)
{
    const QByteArray prefix = name + ": ";
    qsizetype pos = 0;
    for (int i = 0; i < 3; ++i) {
        const qsizetype end = received.indexOf("\r\n", pos);
        if (end < 0) {
            break;
        }
        const QByteArray line = received.mid(pos, end - pos);
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size());
        }
        pos = end + 2;
    }
    return {};
}

QStringList SmtpTestServer::events() const
{
    if (!m_dir) {
        return {};
    }
    QFile f(m_dir->filePath(QStringLiteral("events.txt")));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Empty lines are dropped, including the empty piece after the final line end, so the list
    // size is the number of events.
    return QString::fromUtf8(f.readAll()).split(QChar('\n'), Qt::SkipEmptyParts);
}

int SmtpTestServer::eventCount(const QString& prefix) const
{
    int n = 0;
    for (const QString& line : events()) {
        // A plain prefix test: "A" counts both "A 1" and "AB", so add a separator to the prefix to
        // tell them apart.
        if (line.startsWith(prefix)) {
            ++n;
        }
    }
    return n;
}

QString SmtpTestServer::log() const
{
    return m_process.log();
}

QString SmtpTestServer::errorString() const
{
    return m_error;
}

// Starting a program directly through this reference does not update m_port or m_error.
ServerProcess& SmtpTestServer::process()
{
    return m_process;
}
