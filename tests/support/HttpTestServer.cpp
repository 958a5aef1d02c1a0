/*
 * Runs a Python HTTP or HTTPS server as a child process and talks to it through two files in one
 * temporary folder. Routes are kept in memory and written out whole to routes.json at each change,
 * so they can be set before or during a run. The process is told to record what it receives in
 * requests.jsonl, which is parsed afresh at each query. A start writes the routes, launches the
 * process and takes the port from its ready line, so a URL is only useful after a successful
 * start. Stopping ends the process but keeps the routes and the folder.
 */
#include "HttpTestServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "TestCa.h"
#include "TestEnvironment.h"

QByteArray HttpTestServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    // An absent header and one sent with an empty value look the same to the caller.
    return {};
}

HttpTestServer::HttpTestServer() = default;

HttpTestServer::~HttpTestServer()
{
    stop();
}

bool HttpTestServer::ensureDir()
{
    // One folder serves the object's whole life, so a restart finds the same routes file.
    if (m_dir) {
        return true;
    }
    const QString root =
        TestEnvironment::scratchRoot().isEmpty() ? QDir::tempPath() : TestEnvironment::scratchRoot();
    QDir().mkpath(root);
    m_dir = std::make_unique<QTemporaryDir>(root + QStringLiteral("/http-XXXXXX"));
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("cannot make a folder for the HTTP server");
        // Dropped so that the next call tries again instead of taking the unusable folder for a
        // ready one.
        m_dir.reset();
        return false;
    }
    return true;
}

void HttpTestServer::route(const QByteArray& method, const QString& path, int status, const QByteArray& body,
    const QByteArray& contentType, const Headers& headers, int delayMs, bool stall)
{
    // Entries are only appended, so an earlier route for the same path stays in the list and in
    // the file, ahead of this one. The last field, the list of bodies in turn, stays empty for a
    // single fixed answer.
    m_routes.append({method.toUpper(), path, status, body, contentType, headers, delayMs, stall, {}});
    writeRoutes();
}

void HttpTestServer::routeSequence(const QByteArray& method, const QString& path, int status,
    const QList<QByteArray>& bodies, const QByteArray& contentType)
{
    m_routes.append({method.toUpper(), path, status, bodies.value(0), contentType, {}, 0, false, bodies});
    writeRoutes();
}

bool HttpTestServer::writeRoutes()
{
    if (!ensureDir()) {
        return false;
    }
    QJsonArray list;
    for (const Route& r : m_routes) {
        QJsonArray headers;
        for (const auto& [key, value] : r.headers) {
            headers.append(QJsonArray{QString::fromLatin1(key), QString::fromLatin1(value)});
        }
        QJsonArray bodies;
        for (const QByteArray& b : r.bodies) {
            // Base64, because JSON strings hold text and a body may be any bytes; requests()
            // undoes the same encoding on received bodies.
            bodies.append(QString::fromLatin1(b.toBase64()));
        }
        list.append(QJsonObject{{QStringLiteral("method"), QString::fromLatin1(r.method)},
            {QStringLiteral("path"), r.path}, {QStringLiteral("status"), r.status},
            {QStringLiteral("body"), QString::fromLatin1(r.body.toBase64())},
            {QStringLiteral("content_type"), QString::fromLatin1(r.contentType)},
            {QStringLiteral("headers"), headers}, {QStringLiteral("delay_ms"), r.delayMs},
            {QStringLiteral("stall"), r.stall}, {QStringLiteral("bodies"), bodies}});
    }
    // Whole-file replace: the server re-reads on change and must never see half a file.
    QSaveFile f(m_dir->filePath(QStringLiteral("routes.json")));
    // Only commit() puts the new file in place, so a failure at any of the three steps leaves the
    // earlier routes.json as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(list).toJson()) < 0 || !f.commit()) {
        m_error = QStringLiteral("cannot write the HTTP routes");
        return false;
    }
    return true;
}

bool HttpTestServer::start(bool https)
{
    stop();
    m_error.clear();
    m_port = 0;
    m_https = https;
    // Needed even without routes: it also creates m_dir, which the lines below use unchecked.
    if (!writeRoutes()) {
        return false;
    }
    // Requests of an earlier run must not count towards this one.
    QFile::remove(m_dir->filePath(QStringLiteral("requests.jsonl")));
    QStringList args{QStringLiteral(VELMORA_FIXTURES_DIR "/http_server.py"), QStringLiteral("--routes"),
        m_dir->filePath(QStringLiteral("routes.json")), QStringLiteral("--requests"),
        m_dir->filePath(QStringLiteral("requests.jsonl"))};
    if (https) {
        TestCa& ca = TestCa::instance();
        if (!ca.isValid()) {
            m_error = ca.errorString();
            return false;
        }
        ca.installInDefaultConfiguration();
        args << QStringLiteral("--cert") << ca.serverCertPath() << QStringLiteral("--key")
             << ca.serverKeyPath();
    }
    if (!m_process.start(QStringLiteral("/usr/bin/python3"), args)) {
        m_error = m_process.errorString();
        return false;
    }
    bool ok = false;
    // Skips the six characters of "READY ", so "READY 40123" gives 40123.
    const int port = m_process.readyLine().mid(6).trimmed().toInt(&ok);
    // Checked before the cast to 16 bits, which would silently turn 70000 into 4464.
    if (!ok || port <= 0 || port > 65535) {
        m_error = QStringLiteral("bad READY line: %1").arg(QString::fromUtf8(m_process.readyLine()));
        m_process.stop();
        return false;
    }
    m_port = static_cast<quint16>(port);
    return true;
}

void HttpTestServer::stop()
{
    // The port and the request record are left alone, so requests() still answers after the server
    // has ended.
    m_process.stop();
}

bool HttpTestServer::isRunning() const
{
    return m_process.isRunning();
}

quint16 HttpTestServer::port() const
{
    return m_port;
}

QUrl HttpTestServer::url(const QString& path) const
{
    QUrl u;
    u.setScheme(m_https ? QStringLiteral("https") : QStringLiteral("http"));
    u.setHost(QStringLiteral("127.0.0.1"));
    u.setPort(m_port);
    // The query is split off by hand because setPath() would encode the question mark as part of
    // the path: "/a?b=1" becomes path "/a" and query "b=1".
    const qsizetype q = path.indexOf('?');
    u.setPath(q < 0 ? path : path.left(q));
    if (q >= 0) {
        u.setQuery(path.mid(q + 1));
    }
    return u;
}

QList<HttpTestServer::Request> HttpTestServer::requests() const
{
    QList<Request> out;
    if (!m_dir) {
        return out;
    }
    QFile f(m_dir->filePath(QStringLiteral("requests.jsonl")));
    if (!f.open(QIODevice::ReadOnly)) {
        return out;
    }
    const QByteArray data = f.readAll();
    qsizetype pos = 0;
    // Only whole lines: the last one may still be being written.
    for (qsizetype end = data.indexOf('\n', pos); end >= 0; pos = end + 1, end = data.indexOf('\n', pos)) {
        // A line that is not valid JSON gives an empty object, and so still counts as a request
        // with empty fields.
        const QJsonObject o = QJsonDocument::fromJson(data.mid(pos, end - pos)).object();
        Request r;
        r.method = o.value(QStringLiteral("method")).toString().toLatin1();
        r.path = o.value(QStringLiteral("path")).toString();
        r.query = o.value(QStringLiteral("query")).toString();
        r.body = QByteArray::fromBase64(o.value(QStringLiteral("body")).toString().toLatin1());
        for (const QJsonValue& h : o.value(QStringLiteral("headers")).toArray()) {
            const QJsonArray pair = h.toArray();
            r.headers.append({pair.at(0).toString().toLatin1(), pair.at(1).toString().toLatin1()});
        }
        out.append(r);
    }
    return out;
}

bool HttpTestServer::waitForRequests(int n, int timeoutMs) const
{
    // Met by n or more requests since the last start; each check reads the whole record again.
    return ServerProcess::waitUntil([&] { return requests().size() >= n; }, timeoutMs, 10);
}

QString HttpTestServer::log() const
{
    return m_process.log();
}

QString HttpTestServer::errorString() const
{
    return m_error;
}

ServerProcess& HttpTestServer::process()
{
    return m_process;
}
