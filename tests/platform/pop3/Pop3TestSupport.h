/*
 * Gives the POP3 tests a blocking way to use a client that reports through callbacks. Each driver
 * step starts a command, turns the event loop until the callback has stored its answer, and
 * returns it. The fixture supplies one server per suite, and the log check reads the file the
 * driver had the client write.
 */
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

#include <functional>
#include <optional>

#include "DovecotServer.h"
#include "Pop3Client.h"
#include "TestEnvironment.h"

// Drives one client the way a mailbox window does: each step waits (with a bound) for the
// completion the client reports.
struct Pop3Driver
{
    Pop3Client client;
    QString logPath;

    explicit Pop3Driver(
        const QString& host, quint16 port, int security, const QString& password, const QString& log)
    {
        // Everything is set but nothing connected, so a test can still change a setting before
        // open().
        client.setHost(host);
        client.setPort(port);
        client.setSecurity(security);
        client.setUserName(QStringLiteral("tester"));
        client.setPassword(password);
        client.setTimeout(20);
        logPath = log;
        client.setLogFile(log);
        client.setLogging(true);
    }

    // qWaitFor runs the event loop while it polls, so sockets and timers are served; false means
    // the bound passed first.
    template <class F> static bool waitFor(F condition, int ms = 30000)
    {
        return QTest::qWaitFor(condition, ms);
    }

    bool open()
    {
        // The optional tells "no answer yet" from "answered false", which a plain bool could not.
        // The other steps work the same way, and a step without an answer fails the test and
        // counts as refused.
        std::optional<bool> r;
        client.open([&r](bool ok) { r = ok; });
        EXPECT_TRUE(waitFor([&r] { return r.has_value(); })) << "open did not complete";
        return r.value_or(false);
    }
    std::optional<QStringList> uidl()
    {
        std::optional<bool> r;
        QStringList uids;
        client.uidl([&](bool ok, const QStringList& u) {
            r = ok;
            uids = u;
        });
        EXPECT_TRUE(waitFor([&r] { return r.has_value(); }));
        // A refusal gives nullopt, while an empty mailbox gives a list with no entries, so callers
        // can tell them apart.
        if (!r.value_or(false))
            return std::nullopt;
        return uids;
    }
    std::optional<QByteArray> top(qint64 n, int lines)
    {
        std::optional<bool> r;
        QByteArray m;
        client.top(n, lines, [&](bool ok, const QByteArray& b) {
            r = ok;
            m = b;
        });
        EXPECT_TRUE(waitFor([&r] { return r.has_value(); }));
        if (!r.value_or(false))
            return std::nullopt;
        return m;
    }
    // Has its own bound, because a large message may need longer than the 30000 ms of the other
    // steps.
    std::optional<QByteArray> retr(qint64 n, int ms = 30000)
    {
        std::optional<bool> r;
        QByteArray m;
        client.retr(n, [&](bool ok, const QByteArray& b) {
            r = ok;
            m = b;
        });
        EXPECT_TRUE(waitFor([&r] { return r.has_value(); }, ms));
        if (!r.value_or(false))
            return std::nullopt;
        return m;
    }
    // Takes any client method whose only argument is the completion, as quit() does.
    bool simple(void (Pop3Client::*op)(Pop3Client::Done))
    {
        std::optional<bool> r;
        (client.*op)([&r](bool ok) { r = ok; });
        EXPECT_TRUE(waitFor([&r] { return r.has_value(); }));
        return r.value_or(false);
    }
    bool dele(qint64 n)
    {
        std::optional<bool> r;
        client.dele(n, [&r](bool ok) { r = ok; });
        EXPECT_TRUE(waitFor([&r] { return r.has_value(); }));
        return r.value_or(false);
    }
    bool quit() { return simple(&Pop3Client::quit); }
};

// The connection log must never hold the password, in clear or in Base64.
inline void expectLogHasNoSecret(const QString& path, const QString& password)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;  // nothing was logged
    const QByteArray log = f.readAll();
    EXPECT_FALSE(log.contains(password.toUtf8())) << log.toStdString();
    EXPECT_FALSE(log.contains(password.toUtf8().toBase64())) << log.toStdString();
    // Without the "=" padding the text is a prefix of the padded form, so a log that dropped the
    // padding is caught as well.
    EXPECT_FALSE(log.contains(password.toUtf8().toBase64(QByteArray::OmitTrailingEquals)));
}

inline QString newLogPath()
{
    return QDir(TestEnvironment::newFolder(QStringLiteral("pop3log"))).filePath(QStringLiteral("pop3.log"));
}

// One Dovecot for every test of a suite (its start takes a while), its mailbox emptied before each
// test; a suite whose server did not start fails each test with the reason.
template <typename Param> class SharedDovecotTest : public ::testing::TestWithParam<Param>
{
public:
    static void SetUpTestSuite()
    {
        s_server = new DovecotServer;
        if (!s_server->start())
            s_startError = s_server->errorString();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

protected:
    void SetUp() override
    {
        // Must come before the mailbox is touched: the fatal failure returns here, and a server
        // that did not start is not used.
        ASSERT_TRUE(s_startError.isEmpty()) << s_startError.toStdString();
        s_server->clearMailbox();
    }

    // Each Param type has its own pair of these, so suites with the same Param share them. That
    // works because GoogleTest finishes one suite, teardown included, before it sets up the next.
    inline static DovecotServer* s_server = nullptr;
    inline static QString s_startError;
};
