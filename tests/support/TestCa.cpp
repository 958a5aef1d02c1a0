/*
 * Runs the openssl program to make two CAs and three server certificates in one folder, then loads
 * the first CA into Qt. The constructor does all of it through make(), which ends with m_valid set
 * or with the first failure's text in m_error. The helpers return an error text, so an empty
 * string means success. The path getters only join m_dir and a fixed file name and check nothing
 * on disk, so callers ask isValid() first.
 */
#include "TestCa.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QStringList>

#include "TestEnvironment.h"

namespace {

// Runs openssl with an argument list; returns "" on success, else what went wrong.
QString openssl(const QString& dir, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    // openssl reports its errors on stderr; merged, they reach the readAll() that fills the
    // failure text below.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    // Allows 10 s to start and 30 s to finish. A process past its limit is killed and waited for,
    // so that p is not destroyed while it still runs.
    if (!p.waitForStarted(10000) || !p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(3000);
        return QStringLiteral("openssl %1: did not run (%2)").arg(args.join(' '), p.errorString());
    }
    // The exit code means something only after a normal exit, so a crash is tested for separately.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        return QStringLiteral("openssl %1 failed:\n%2").arg(args.join(' '), QString::fromUtf8(p.readAll()));
    }
    return {};
}

// A short write counts as failure. The file is closed when f goes out of scope, before openssl is
// started to read it.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// EC keys: as good as RSA for every TLS peer we run, and made in milliseconds.
const QStringList kNewKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
    QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

// Makes key and self-signed certificate in one run; name "ca" gives ca.key and ca.pem in dir.
QString makeCa(const QString& dir, const QString& name, const QString& cn)
{
    return openssl(dir,
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kNewKey
            + QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                name + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("3650"),
                QStringLiteral("-subj"), QStringLiteral("/CN=") + cn, QStringLiteral("-addext"),
                QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
}

// Writes the extensions file, makes a key with a signing request, then signs the request. The
// files <ca>.pem and <ca>.key must already be in dir. The extensions go in at the signing step,
// since x509 -req does not take them from the request by default.
QString makeLeaf(
    const QString& dir, const QString& ca, const QString& name, const QString& host, const QString& san)
{
    // Keeps serials apart for certificates signed within one millisecond: at time 1000 the first
    // leaf gets 100001 and the second 100002.
    static int serial = 0;
    const QString ext = name + QStringLiteral(".ext");
    if (!writeFile(dir + '/' + ext,
            QStringLiteral("basicConstraints=critical,CA:FALSE\n"
                           "keyUsage=critical,digitalSignature,keyEncipherment\n"
                           "extendedKeyUsage=serverAuth\n"
                           "subjectAltName=%1\n")
                .arg(san)
                .toUtf8())) {
        return QStringLiteral("cannot write %1").arg(ext);
    }
    QString err = openssl(dir,
        QStringList{QStringLiteral("req")} + kNewKey
            + QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                name + QStringLiteral(".csr"), QStringLiteral("-subj"), QStringLiteral("/CN=") + host});
    if (!err.isEmpty()) {
        return err;
    }
    return openssl(dir,
        {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), name + QStringLiteral(".csr"),
            QStringLiteral("-CA"), ca + QStringLiteral(".pem"), QStringLiteral("-CAkey"),
            ca + QStringLiteral(".key"), QStringLiteral("-set_serial"),
            QString::number(QDateTime::currentMSecsSinceEpoch() * 100 + (++serial)), QStringLiteral("-days"),
            QStringLiteral("3650"), QStringLiteral("-extfile"), ext, QStringLiteral("-out"),
            name + QStringLiteral(".pem")});
}

}  // namespace

TestCa& TestCa::instance()
{
    static TestCa ca;
    return ca;
}

TestCa::TestCa()
{
    // A failure only warns here; the object still exists, with isValid() false.
    m_valid = make();
    if (!m_valid) {
        qWarning("TestCa: %s", qPrintable(m_error));
    }
}

bool TestCa::make()
{
    // The root is read once, at the first instance() call, so setScratchRoot() has to come before
    // it; otherwise the files land in the system's temporary folder.
    const QString root =
        TestEnvironment::scratchRoot().isEmpty() ? QDir::tempPath() : TestEnvironment::scratchRoot();
    m_dir = root + QStringLiteral("/testca");
    if (!QDir().mkpath(m_dir)) {
        m_error = QStringLiteral("cannot make %1").arg(m_dir);
        return false;
    }
    // The server programs (some drop to other users) read these files: keep the folder traversable.
    QFile::setPermissions(m_dir,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ExeGroup
            | QFileDevice::ExeOther);
    // A braced list is evaluated in order, so each CA exists before its leaves are signed. All
    // five steps run even after a failure; the loop below reports the earliest, which later ones
    // may merely follow from.
    const QString steps[] = {
        makeCa(m_dir, QStringLiteral("ca"), QStringLiteral("Velmora Test CA")),
        makeLeaf(m_dir, QStringLiteral("ca"), QStringLiteral("server"), QStringLiteral("localhost"),
            QStringLiteral("DNS:localhost,IP:127.0.0.1")),
        makeLeaf(m_dir, QStringLiteral("ca"), QStringLiteral("wronghost"), wrongHostName(),
            QStringLiteral("DNS:") + wrongHostName()),
        makeCa(m_dir, QStringLiteral("foreignca"), QStringLiteral("Unrelated Test CA")),
        makeLeaf(m_dir, QStringLiteral("foreignca"), QStringLiteral("foreign"), QStringLiteral("localhost"),
            QStringLiteral("DNS:localhost,IP:127.0.0.1")),
    };
    for (const QString& err : steps) {
        if (!err.isEmpty()) {
            m_error = err;
            return false;
        }
    }
    // fromPath() gives an empty list for a file it cannot read or parse.
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(caCertPath());
    if (ca.size() != 1) {
        m_error = QStringLiteral("cannot read %1").arg(caCertPath());
        return false;
    }
    m_ca = ca.first();
    return true;
}

bool TestCa::isValid() const
{
    return m_valid;
}

QString TestCa::errorString() const
{
    return m_error;
}

QString TestCa::caCertPath() const
{
    return m_dir + QStringLiteral("/ca.pem");
}

// A null certificate when make() failed.
QSslCertificate TestCa::caCertificate() const
{
    return m_ca;
}

QString TestCa::caKeyPath() const
{
    return m_dir + QStringLiteral("/ca.key");
}

QString TestCa::serverCertPath() const
{
    return m_dir + QStringLiteral("/server.pem");
}

QString TestCa::serverKeyPath() const
{
    return m_dir + QStringLiteral("/server.key");
}

QString TestCa::foreignCaCertPath() const
{
    return m_dir + QStringLiteral("/foreignca.pem");
}

// Carries the same names as server.pem, so the two differ in their issuer and not in the host they
// match.
QString TestCa::foreignCertPath() const
{
    return m_dir + QStringLiteral("/foreign.pem");
}

QString TestCa::foreignKeyPath() const
{
    return m_dir + QStringLiteral("/foreign.key");
}

QString TestCa::wrongHostCertPath() const
{
    return m_dir + QStringLiteral("/wronghost.pem");
}

QString TestCa::wrongHostKeyPath() const
{
    return m_dir + QStringLiteral("/wronghost.key");
}

void TestCa::installInDefaultConfiguration()
{
    // With no valid CA this does nothing and leaves m_installed false.
    if (m_installed || !m_valid) {
        return;
    }
    // defaultConfiguration() returns a copy, so the added CA counts only once the copy is set
    // back.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificate(m_ca);
    QSslConfiguration::setDefaultConfiguration(conf);
    m_installed = true;
}
