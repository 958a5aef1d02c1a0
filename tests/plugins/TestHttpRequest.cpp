// The HTTP request routine and the short link, against a local HTTP server.

#include <QTimer>

#include <gtest/gtest.h>

#include "HttpRequest.h"
#include "HttpTestServer.h"
#include "ServerProcess.h"
#include "Settings.h"

namespace {

// Runs the blocking request routine and the short link built on it against one local server that
// the whole suite shares. Fixed routes cover a success, an error page, a Latin-1 body and an
// answer that never completes; the short link test adds a route of its own and changes its answer
// for each case. The server is started once before the first test and deleted after the last, so
// its request log grows across tests. The short link takes its addresses from the "Tracking"
// settings, which have to be stored before it is called.
class HttpRequestTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = new HttpTestServer;
        server->route("POST", "/ok", 200, "hello answer", "text/plain; charset=utf-8");
        server->route("POST", "/missing", 404, "<h1>not here</h1>", "text/html");
        // The byte E8 is "è" in ISO-8859-1 but incomplete as UTF-8, so "caffè" comes out only if
        // the charset of the header is honoured.
        server->route("POST", "/latin", 200, "caff\xe8", "text/plain; charset=iso-8859-1");
        server->route("POST", "/stall", 200, "", "text/plain", {}, 0, true);
        ASSERT_TRUE(server->start()) << server->errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    static HttpTestServer* server;
};
HttpTestServer* HttpRequestTest::server = nullptr;

// Values stay in the settings store after the call, so the test that uses this deletes the whole
// section at its end.
void setTracking(const QString& key, const QString& value)
{
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), "Tracking", key, value);
}

}  // namespace

TEST_F(HttpRequestTest, BodyOfASuccessIsTheAnswerAnErrorPageNever)
{
    EXPECT_EQ(Module1::GetUrlResponse(server->url("/ok").toString(), "a=1&b=two%20words", 5),
        QStringLiteral("hello answer"));
    EXPECT_EQ(Module1::GetUrlResponse(server->url("/missing").toString(), QString(), 5), QString());
    // With false as the last argument a failure is reported as "ALERT=" plus its reason; the
    // default hides it behind an empty string, as the call above shows.
    EXPECT_EQ(Module1::GetUrlResponse(server->url("/missing").toString(), QString(), 5, false),
        QStringLiteral("ALERT=Not Found (404)"));
    EXPECT_EQ(
        Module1::GetUrlResponse(server->url("/latin").toString(), QString(), 5), QStringLiteral("caffè"));
    // The log holds requests for other paths too, so the loop picks by path; without this flag it
    // would pass even if no /ok request had arrived.
    bool seen = false;
    for (const auto& r : server->requests()) {
        if (r.path == "/ok") {
            seen = true;
            EXPECT_EQ(r.method, QByteArray("POST"));
            EXPECT_EQ(r.body, QByteArray("a=1&b=two%20words"));
            EXPECT_EQ(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        }
    }
    EXPECT_TRUE(seen);
}

TEST_F(HttpRequestTest, StallingServerGivesTimeoutWhileTheInterfaceRuns)
{
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(50);
    EXPECT_EQ(Module1::GetUrlResponse(server->url("/stall").toString(), "x=1", 1), QStringLiteral("Timeout"));
    // The request blocks for about 1 s and the timer fires every 50 ms, so about 20 ticks are due;
    // more than 5 proves that events ran during the wait and leaves room for a slow machine.
    EXPECT_GT(ticks, 5);
}

TEST_F(HttpRequestTest, ClosedPortAndForeignSchemesGiveTheEmptyAnswer)
{
    const quint16 port = ServerProcess::freeTcpPort();
    EXPECT_TRUE(
        Module1::GetUrlResponse(QStringLiteral("http://127.0.0.1:%1/x").arg(port), QString(), 5, false)
            .startsWith(QStringLiteral("ALERT=")));
    EXPECT_EQ(
        Module1::GetUrlResponse(QStringLiteral("http://127.0.0.1:%1/x").arg(port), QString(), 5), QString());
    // A local file must not be opened through this routine, even though the address is well
    // formed.
    EXPECT_EQ(Module1::GetUrlResponse(QStringLiteral("file:///etc/passwd"), QString(), 5), QString());
}

TEST_F(HttpRequestTest, ARequestStartedDuringAnotherIsRefused)
{
    QString inner = QStringLiteral("not run");
    // Fires 100 ms into the stalled request below, from inside its event loop, so the second call
    // is nested in the first. "not run" would remain if the timer had not fired.
    QTimer::singleShot(
        100, [&] { inner = Module1::GetUrlResponse(server->url("/ok").toString(), QString(), 5, false); });
    EXPECT_EQ(
        Module1::GetUrlResponse(server->url("/stall").toString(), QString(), 1), QStringLiteral("Timeout"));
    EXPECT_TRUE(inner.startsWith(QStringLiteral("ALERT="))) << inner.toStdString();
    // Once the first one ended, the next is served.
    EXPECT_EQ(
        Module1::GetUrlResponse(server->url("/ok").toString(), QString(), 5), QStringLiteral("hello answer"));
}

TEST_F(HttpRequestTest, ShortLinkTakesOnlyOneLinkOfTheServiceElseTheFallback)
{
    const QString base = server->url("/").toString();
    setTracking("HomePage", "https://tracking.example/home?a=1&b=2");
    setTracking("ShortLinkEndpoint", server->url("/api-create.php").toString());
    setTracking("ShortLinkBase", base);
    setTracking("ShortLinkFallback", "https://short.example/fallback");
    // Outer blanks and line ends are trimmed, then the answer must be one link that starts with
    // the base exactly. A leading "Error: ", a base in capitals, two links or an empty body each
    // lead to the fallback.
    struct Case
    {
        QByteArray answer;
        QString result;
    } cases[] = {
        {base.toUtf8() + "abc123\r\n", base + "abc123"},
        {"  " + base.toUtf8() + "xyz  ", base + "xyz"},
        {"Error: " + base.toUtf8() + "abc", "https://short.example/fallback"},
        {base.toUpper().toUtf8() + "ABC", "https://short.example/fallback"},
        {base.toUtf8() + "a " + base.toUtf8() + "b", "https://short.example/fallback"},
        {"", "https://short.example/fallback"},
    };
    for (const Case& c : cases) {
        // Registering the same path again has to replace the previous answer, since the endpoint
        // setting stays the same for all cases.
        server->route("POST", "/api-create.php", 200, c.answer);
        EXPECT_EQ(Release2::GetTinyUrlForRavenmark(), c.result) << c.answer.constData();
    }
    const auto requests = server->requests();
    ASSERT_FALSE(requests.isEmpty());
    // The home page is percent-encoded as a whole, so its own "&b=2" travels as "%26b%3D2" and
    // does not split the form into a second field.
    EXPECT_EQ(requests.last().body, QByteArray("url=https%3A%2F%2Ftracking.example%2Fhome%3Fa%3D1%26b%3D2"));

    setTracking(
        "ShortLinkEndpoint", QStringLiteral("http://127.0.0.1:%1/x").arg(ServerProcess::freeTcpPort()));
    EXPECT_EQ(Release2::GetTinyUrlForRavenmark(), QStringLiteral("https://short.example/fallback"));
    Module1::DeleteSettingX(QString::fromLatin1(Module1::AppName), "Tracking");
}
