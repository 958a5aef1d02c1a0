/*
 * Runs a Python DNS server as a child process and hands it its records through a JSON file. The
 * add and set calls change the collections in memory and rewrite the whole file, so they work
 * before and after start(). They return nothing, so a failed write shows only in errorString().
 * start() writes the file first, then launches the script and moves to another loopback address
 * while the chosen one is taken.
 */
#include "DnsTestServer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <unistd.h>

#include "TestEnvironment.h"

namespace {

// The exit code by which start() recognises an address that could not be bound, the one failure it
// answers with another address.
constexpr int kBindFailed = 98;

QString norm(const QString& name)
{
    // "Example.ORG." and "example.org" must end up as the same key, so case, outer spaces and
    // trailing dots are dropped.
    QString n = name.trimmed().toLower();
    while (n.endsWith('.')) {
        n.chop(1);
    }
    return n;
}

}  // namespace

QString DnsTestServer::nextAddress()
{
    static int sequence = 0;
    // 127.0.0.1 carries the other servers and 127.0.0.53 is a usual local resolver: skip both.
    for (;;) {
        // Gives a host from 2 to 254. With pid 1000 and sequence 0, 7000 % 253 is 169, so the host
        // is 171, and the next call gives 172. The factor 7 keeps neighbouring pids apart, and
        // unsigned arithmetic wraps instead of overflowing. A result of 53 goes round the loop
        // again and yields 54.
        const int host = 2
            + static_cast<int>(
                (static_cast<unsigned>(::getpid()) * 7u + static_cast<unsigned>(sequence++)) % 253u);
        if (host != 53) {
            return QStringLiteral("127.0.0.%1").arg(host);
        }
    }
}

DnsTestServer::DnsTestServer(const QString& address)
    : m_address(address.isEmpty() ? nextAddress() : address)
{
}

DnsTestServer::~DnsTestServer()
{
    // Ends the server while the folder holding its records still exists; m_dir removes it
    // afterwards.
    stop();
}

void DnsTestServer::addMx(const QString& domain, int preference, const QString& host)
{
    m_mx[norm(domain)].append({preference, norm(host)});
    writeRecords();
}

void DnsTestServer::addA(const QString& host, const QString& ipv4)
{
    m_a[norm(host)].append(ipv4);
    writeRecords();
}

void DnsTestServer::addAaaa(const QString& host, const QString& ipv6)
{
    m_aaaa[norm(host)].append(ipv6);
    writeRecords();
}

void DnsTestServer::setNoAnswer(const QString& domain)
{
    m_noAnswer.insert(norm(domain));
    writeRecords();
}

void DnsTestServer::setServerFailure(const QString& domain)
{
    m_servFail.insert(norm(domain));
    writeRecords();
}

bool DnsTestServer::writeRecords()
{
    // The folder is made once and then kept, so the path given to a running server stays valid for
    // later rewrites.
    if (!m_dir) {
        const QString root =
            TestEnvironment::scratchRoot().isEmpty() ? QDir::tempPath() : TestEnvironment::scratchRoot();
        QDir().mkpath(root);
        m_dir = std::make_unique<QTemporaryDir>(root + QStringLiteral("/dns-XXXXXX"));
        if (!m_dir->isValid()) {
            m_error = QStringLiteral("cannot make a folder for the DNS server");
            return false;
        }
    }
    QJsonObject mx;
    for (auto it = m_mx.cbegin(); it != m_mx.cend(); ++it) {
        QJsonArray list;
        for (const auto& [preference, host] : it.value()) {
            // Each domain maps to a list of pairs, for example [[10, "mx1.example.org"]].
            list.append(QJsonArray{preference, host});
        }
        mx.insert(it.key(), list);
    }
    QJsonObject a;
    for (auto it = m_a.cbegin(); it != m_a.cend(); ++it) {
        a.insert(it.key(), QJsonArray::fromStringList(it.value()));
    }
    QJsonObject aaaa;
    for (auto it = m_aaaa.cbegin(); it != m_aaaa.cend(); ++it) {
        aaaa.insert(it.key(), QJsonArray::fromStringList(it.value()));
    }
    const QJsonObject root{{QStringLiteral("mx"), mx}, {QStringLiteral("a"), a},
        {QStringLiteral("aaaa"), aaaa},
        {QStringLiteral("noanswer"),
            QJsonArray::fromStringList(QStringList(m_noAnswer.cbegin(), m_noAnswer.cend()))},
        {QStringLiteral("servfail"),
            QJsonArray::fromStringList(QStringList(m_servFail.cbegin(), m_servFail.cend()))}};
    // Whole-file replace: the server re-reads on change and must never see half a file.
    QSaveFile f(m_dir->filePath(QStringLiteral("records.json")));
    // Only commit() puts the new file in place; after a failure in any of the three steps the
    // earlier records remain.
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(root).toJson()) < 0 || !f.commit()) {
        m_error = QStringLiteral("cannot write the DNS records");
        return false;
    }
    return true;
}

bool DnsTestServer::start()
{
    stop();
    m_error.clear();
    if (!writeRecords()) {
        return false;
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (attempt > 0) {
            // A retry replaces even an address the caller chose, so read address() after start()
            // has returned.
            m_address = nextAddress();
        }
        if (m_process.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(VELMORA_FIXTURES_DIR "/dns_server.py"), QStringLiteral("--address"),
                    m_address, QStringLiteral("--port"), QStringLiteral("53"), QStringLiteral("--records"),
                    m_dir->filePath(QStringLiteral("records.json"))})) {
            return true;
        }
        m_error = m_process.errorString();
        // Another address cures only a failed bind; any other exit would repeat itself, so it is
        // reported at once.
        if (m_process.exitCode() != kBindFailed) {
            return false;
        }
    }
    return false;
}

void DnsTestServer::stop()
{
    m_process.stop();
}

bool DnsTestServer::isRunning() const
{
    return m_process.isRunning();
}

QHostAddress DnsTestServer::address() const
{
    return QHostAddress(m_address);
}

QString DnsTestServer::log() const
{
    return m_process.log();
}

QString DnsTestServer::errorString() const
{
    return m_error;
}

ServerProcess& DnsTestServer::process()
{
    return m_process;
}
