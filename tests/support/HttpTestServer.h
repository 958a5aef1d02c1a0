#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

#include "ServerProcess.h"

// An HTTP (optionally HTTPS, with the test CA's certificate) server on 127.0.0.1 whose answers
// the test defines (tests/support/fixtures/http_server.py). It runs in its own process, so it
// keeps serving while the test's thread waits in a local event loop. Routes may be defined
// before or after start(); a later route for the same method and path replaces the earlier.
class HttpTestServer
{
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Request
    {
        QByteArray method;
        QString path;  // without the query
        QString query;  // as sent, still percent-encoded
        Headers headers;
        QByteArray body;
        QByteArray header(const QByteArray& name) const;  // first match, without regard to case
    };

    HttpTestServer();
    ~HttpTestServer();

    // method "*" matches any method. stall: read the request and never answer until stop().
    void route(const QByteArray& method, const QString& path, int status, const QByteArray& body,
        const QByteArray& contentType = QByteArrayLiteral("text/plain"), const Headers& headers = {},
        int delayMs = 0, bool stall = false);

    // Answers `bodies` one per request in turn, the last one again after them.
    void routeSequence(const QByteArray& method, const QString& path, int status,
        const QList<QByteArray>& bodies, const QByteArray& contentType = QByteArrayLiteral("text/plain"));

    bool start(bool https = false);
    void stop();
    bool isRunning() const;

    quint16 port() const;
    // http://127.0.0.1:<port><path> (https:// when started so; the certificate names 127.0.0.1 too)
    QUrl url(const QString& path = QStringLiteral("/")) const;
    // Every request received so far, in arrival order.
    QList<Request> requests() const;
    bool waitForRequests(int n, int timeoutMs = 5000) const;

    QString log() const;
    QString errorString() const;
    ServerProcess& process();

private:
    struct Route
    {
        QByteArray method;
        QString path;
        int status;
        QByteArray body;
        QByteArray contentType;
        Headers headers;
        int delayMs;
        bool stall;
        QList<QByteArray> bodies;
    };
    bool ensureDir();
    bool writeRoutes();

    std::unique_ptr<QTemporaryDir> m_dir;
    ServerProcess m_process;
    QList<Route> m_routes;
    quint16 m_port = 0;
    bool m_https = false;
    QString m_error;
};
