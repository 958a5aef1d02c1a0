// The HTTP request window against real loopback servers (HTTP and HTTPS with the test CA).

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTimer>

#include <gtest/gtest.h>

#include "Charsets.h"
#include "HttpTestServer.h"
#include "HttpTransfer.h"
#include "ServerProcess.h"
#include "frmInternet.h"

namespace {

// Builds a body in which each 9-byte line carries its own number, so a lost, doubled or swapped
// piece changes the text and not just its length. The last line may be cut: for 10240 bytes, 1137
// whole lines give 10233 bytes and the remaining 7 are "0000113".
QByteArray pattern(int size)
{
    QByteArray out;
    out.reserve(size);
    for (int i = 0; out.size() < size; ++i) {
        out.append(QByteArray::number(i).rightJustified(8, '0') + '\n');
    }
    out.truncate(size);
    return out;
}

// The two servers are shared by all tests of the suite, and so are their routes and request logs.
// A test that looks at the log must therefore compare with the state it found. Each test makes its
// own windows, mostly through run().
class frmInternetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        http = new HttpTestServer;
        http->route("POST", "/ok", 200, "the answer", "text/plain; charset=utf-8");
        http->route("POST", "/empty", 200, "");
        http->route("POST", "/10k", 200, pattern(10 * 1024));
        http->route("POST", "/500", 500, "<h1>Internal error page</h1>", "text/html");
        // The timeout tests count on this route leaving the client without an answer until its own
        // time limit ends the wait.
        http->route("POST", "/stall", 200, "", "text/plain", {}, 0, true);
        // Registered under "*" because a client may turn a POST into a GET when it follows a 302;
        // either way the visit has to show up in the request log.
        http->route("*", "/target", 200, "redirected here");
        ASSERT_TRUE(http->start()) << http->errorString().toStdString();
        https = new HttpTestServer;
        https->route("POST", "/ok", 200, "secure answer");
        // The redirect points from the HTTPS server to the HTTP one. Its address comes from
        // http->url(), which is why http is started before this route is made.
        https->route("POST", "/moved", 302, "", "text/plain",
            {{"Location", http->url("/target").toString().toLatin1()}});
        ASSERT_TRUE(https->start(true)) << https->errorString().toStdString();
    }
    // If http failed to start, SetUpTestSuite returned early and https is still null; deleting a
    // null pointer does nothing.
    static void TearDownTestSuite()
    {
        delete https;
        delete http;
        https = http = nullptr;
    }

    // The outcome is copied out of the window, because the window itself ends with run().
    struct Result
    {
        QString response;
        bool done = false;
        qint64 ms = 0;
    };
    // Sends one request from a fresh window and waits for its end, so no answer of an earlier
    // request can be mistaken for this one. The clock starts before Query(), so ms covers sending
    // as well as waiting.
    static Result run(const QUrl& url, const QString& query, int timeout, bool noErrors)
    {
        frmInternet window;
        QElapsedTimer clock;
        clock.start();
        // The return value is not needed here: the callers judge the request by Response() and
        // Done().
        window.Query(url.toString(), query, timeout, noErrors);
        window.waitDone();
        return {window.Response(), window.Done(), clock.elapsed()};
    }

    static HttpTestServer* http;
    static HttpTestServer* https;
};
HttpTestServer* frmInternetTest::http = nullptr;
HttpTestServer* frmInternetTest::https = nullptr;

}  // namespace

// Runs every kind of ending through the same steps. With errors wanted, a failure gives
// "ALERT=text (code)"; without them it gives an empty string, which is also what an empty body
// gives.
TEST_F(frmInternetTest, AnswersByOutcome)
{
    // The port comes from freeTcpPort(), where no server is started, so the connection attempt on
    // the loopback address is refused at once instead of running into the timeout.
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/x").arg(ServerProcess::freeTcpPort()));
    // Captures the number in the last parentheses: "ALERT=Internal Server Error (500)" gives 500.
    // The code is either an HTTP status or a QNetworkReply error number, as the table below shows.
    static const QRegularExpression alert(QStringLiteral("^ALERT=.+ \\((\\d+)\\)$"));
    struct Case
    {
        const char* name;
        QUrl url;
        bool noErrors;
        QString expected;  // exact, or "ALERT" for the failure form
        int code;  // the code in the failure form
    } cases[] = {
        {"normal", http->url("/ok"), true, QStringLiteral("the answer"), 0},
        {"empty body", http->url("/empty"), true, QString(), 0},
        {"10 KB whole and in order", http->url("/10k"), true, QString::fromLatin1(pattern(10 * 1024)), 0},
        {"refused, errors wanted", refused, false, QStringLiteral("ALERT"),
            int(QNetworkReply::ConnectionRefusedError)},
        {"refused, no errors", refused, true, QString(), 0},
        {"HTTP 500, errors wanted", http->url("/500"), false, QStringLiteral("ALERT"), 500},
        {"HTTP 500, no errors", http->url("/500"), true, QString(), 0},
        {"https with the test CA", https->url("/ok"), true, QStringLiteral("secure answer"), 0},
        {"a POST follows no redirect", https->url("/moved"), false, QStringLiteral("ALERT"), 302},
        {"file: address", QUrl(QStringLiteral("file:///etc/passwd")), true, QString(), 0},
    };
    for (const Case& c : cases) {
        const Result r = run(c.url, QStringLiteral("k=v"), 5, c.noErrors);
        EXPECT_TRUE(r.done) << c.name;
        if (c.expected == QLatin1String("ALERT")) {
            // Without a match captured(1) is empty and toInt() gives 0. No failure case expects
            // code 0, so the comparison of the codes fails as well.
            const QRegularExpressionMatch m = alert.match(r.response);
            EXPECT_TRUE(m.hasMatch()) << c.name << ": " << r.response.toStdString();
            EXPECT_EQ(m.captured(1).toInt(), c.code) << c.name << ": " << r.response.toStdString();
        } else {
            EXPECT_EQ(r.response, c.expected) << c.name;
        }
    }
    // The loop checks only the form of a failure; this pins the exact wording for one status.
    EXPECT_EQ(run(http->url("/500"), QString(), 5, false).response,
        QStringLiteral("ALERT=Internal Server Error (500)"));
    // The redirect was sent by the HTTPS server, but its target lies on the HTTP one, so it is the
    // HTTP log that would show a followed redirect.
    for (const auto& request : http->requests()) {
        EXPECT_NE(request.path, QStringLiteral("/target")) << "the redirect of a POST was followed";
    }
}

TEST_F(frmInternetTest, EmptyQueryIsAPostWithTheOneHeader)
{
    // The log already holds the requests of earlier tests, so only the growth by one is checked.
    const int before = http->requests().size();
    EXPECT_EQ(run(http->url("/ok"), QString(), 5, true).response, QStringLiteral("the answer"));
    const auto requests = http->requests();
    // Has to be a fatal check: last() may not be called on an empty list.
    ASSERT_EQ(requests.size(), before + 1);
    const auto& r = requests.last();
    EXPECT_EQ(r.method, QByteArray("POST"));
    EXPECT_TRUE(r.body.isEmpty());
    // The form type is sent even though there is no body, and the length is given as 0 rather than
    // left out.
    EXPECT_EQ(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(r.header("Content-Length"), QByteArray("0"));
}

// The request waits in this thread, so the timer below can tick only if the wait keeps the event
// loop running. One second at 50 ms allows about 20 ticks; asking for more than 10 leaves room for
// a busy machine.
TEST_F(frmInternetTest, SilentServerGivesTimeoutAndTheRequestIsCancelled)
{
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(50);
    const Result r = run(http->url("/stall"), QStringLiteral("x=1"), 1, false);
    EXPECT_EQ(r.response, QStringLiteral("Timeout"));
    // The limit is 1 s. Qt's coarse timers may fire up to 5 percent early, which is 50 ms here;
    // the upper bound only has to show that the wait ended because of the limit.
    EXPECT_GE(r.ms, 950);
    EXPECT_LT(r.ms, 2500);
    EXPECT_GT(ticks, 10) << "the event loop stood still during the wait";
    // isBusy() is static and speaks for all windows. If it stayed set after a timeout, later
    // requests would be refused.
    EXPECT_FALSE(frmInternet::isBusy());
    // The cancelled request left nothing behind: the next one is served at once.
    EXPECT_EQ(run(http->url("/ok"), QString(), 5, true).response, QStringLiteral("the answer"));
}

// Only one request may run at a time across all windows. The second is turned down at once and
// counts as finished, while the first goes on to its own timeout undisturbed.
TEST_F(frmInternetTest, SecondRequestDuringAWaitIsRefusedNotNested)
{
    frmInternet outer;
    // The spy is connected before Query(), so that a signal sent early would be counted too.
    QSignalSpy outerDone(&outer, &frmInternet::finished);
    ASSERT_TRUE(outer.Query(http->url("/stall").toString(), QString(), 2, false));
    EXPECT_TRUE(frmInternet::isBusy());
    frmInternet inner;
    EXPECT_FALSE(inner.Query(http->url("/ok").toString(), QString(), 5, false));
    // Returns without waiting for the outer request: a refused window is already done, with an
    // ALERT text as its answer.
    EXPECT_TRUE(inner.waitDone());
    EXPECT_TRUE(inner.Response().startsWith(QStringLiteral("ALERT="))) << inner.Response().toStdString();
    // The outer limit is 2 s. It would have passed by now if the inner window had waited for the
    // outer one.
    EXPECT_FALSE(outer.Done()) << "the running request was disturbed";
    EXPECT_EQ(outerDone.count(), 0);
    EXPECT_TRUE(outer.waitDone());
    EXPECT_EQ(outer.Response(), QStringLiteral("Timeout"));
    // Exactly one signal in all: neither the refusal of the inner request nor the end of the wait
    // adds a second.
    EXPECT_EQ(outerDone.count(), 1);
}

TEST_F(frmInternetTest, UntrustedCertificateFails)
{
    // A fresh connection that trusts only the system's CAs, not the test CA.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration strict = saved;
    strict.setCaCertificates(QSslConfiguration::systemCaCertificates());
    // This default applies to the whole process and is picked up by connections made later, so it
    // has to be set before run() builds its window.
    QSslConfiguration::setDefaultConfiguration(strict);
    const Result r = run(https->url("/ok"), QString(), 5, false);
    // Put back before anything is checked, because the other HTTPS cases need the test CA in the
    // default again.
    QSslConfiguration::setDefaultConfiguration(saved);
    EXPECT_TRUE(r.response.startsWith(QStringLiteral("ALERT="))) << r.response.toStdString();
    EXPECT_NE(r.response, QStringLiteral("secure answer"));
}

// The named charset is followed when the bytes fit it. Bytes that are not valid UTF-8 are read as
// Windows-1252, whether the header names no charset or wrongly names UTF-8.
TEST_F(frmInternetTest, AnswerIsDecodedByItsCharsetWhileItStreamsIn)
{
    // Large enough to arrive in many pieces, with characters of two, three and four bytes that the
    // pieces cut anywhere.
    QByteArray utf8;
    for (int i = 0; utf8.size() < 3 * 1024 * 1024; ++i) {
        utf8 += QByteArray::number(i) + ";caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n";
    }
    // Not valid UTF-8: 0xE9 opens a three-byte sequence, but a blank follows. In Windows-1252 the
    // same bytes are an accented e, a euro sign and curly quotes.
    const QByteArray cp1252 = "caf\xE9 \x80 \x93quoted\x94";
    // Three characters of two bytes each; here the charset in the header is what tells how to read
    // them.
    const QByteArray sjis = "\x93\xFA\x96\x7B\x8C\xEA";
    http->route("POST", "/utf8", 200, utf8, "text/plain; charset=utf-8");
    http->route("POST", "/utf8-unnamed", 200, utf8, "text/plain");
    http->route("POST", "/cp1252", 200, cp1252, "text/plain");
    http->route("POST", "/wrongly-named", 200, cp1252, "text/plain; charset=\"UTF-8\"");
    http->route("POST", "/sjis", 200, sjis, "text/plain; charset=Shift_JIS");
    struct Case
    {
        const char* path;
        QString expected;
    } cases[] = {
        {"/utf8", QString::fromUtf8(utf8)},
        {"/utf8-unnamed", QString::fromUtf8(utf8)},
        {"/cp1252", QStringLiteral(u"caf\u00E9 \u20AC \u201Cquoted\u201D")},
        {"/wrongly-named", QStringLiteral(u"caf\u00E9 \u20AC \u201Cquoted\u201D")},
        {"/sjis", QStringLiteral(u"\u65E5\u672C\u8A9E")},
    };
    for (const Case& c : cases) {
        // A longer limit than elsewhere, since two of the answers are over 3 MB.
        const Result r = run(http->url(QString::fromLatin1(c.path)), QString(), 20, false);
        EXPECT_TRUE(r.done) << c.path;
        EXPECT_EQ(r.response.size(), c.expected.size()) << c.path;
        // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, so that a failure prints 60
        // characters instead of two texts of several megabytes.
        EXPECT_TRUE(r.response == c.expected) << c.path << ": " << r.response.left(60).toStdString();
    }
}
