// The HTTP layer against real loopback servers: redirects followed hop by hop, answers whose
// framing is cut or unknown, and the size cap while a body without a length streams.

#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include "HttpTestServer.h"
#include "HttpTransfer.h"
#include "ServerProcess.h"

namespace {

// What one transfer reported, copied out of it so that the tests can still look at it after the
// transfer is gone.
struct Outcome
{
    HttpTransfer::Error error = HttpTransfer::Error::None;
    QString errorString;
    int errorCode = 0;
    QByteArray body;
    int redirects = 0;
    bool endConfirmed = false;
    QString endNote;
    qint64 received = 0;
    int finishedSignals = 0;
};

// Runs one GET or POST to its end and gathers the result. The event loop turns inside qWaitFor, so
// the call blocks its caller while the network still works. When get() or post() refuses to start
// there is no wait for the signal, but the fields are read all the same.
Outcome fetch(const QUrl& url, HttpTransfer::Options options = {}, bool post = false)
{
    HttpTransfer t;
    Outcome o;
    QObject::connect(&t, &HttpTransfer::finished, [&] { ++o.finishedSignals; });
    const bool started =
        post ? t.post(url, "a=1", "application/x-www-form-urlencoded", options) : t.get(url, options);
    if (started) {
        // The wait outlasts the transfer's own limit by five seconds, so a timeout is reported by
        // the transfer first: with timeoutMs at 5000 this gives up after 10000 ms.
        EXPECT_TRUE(QTest::qWaitFor([&] { return o.finishedSignals > 0; }, options.timeoutMs + 5000))
            << qPrintable(url.toString());
    }
    QTest::qWait(20);  // a second finished() would come now
    o.error = t.error();
    o.errorString = t.errorString();
    o.errorCode = t.errorCode();
    o.body = t.body();
    o.redirects = t.redirects();
    o.endConfirmed = t.endConfirmed();
    o.endNote = t.endNote();
    o.received = t.bytesReceived();
    return o;
}

// The paths the server was asked for since its log held "from" entries, in the order of the log.
// The log grows over the whole suite, so a test notes requests().size() before it fetches and
// passes that here; with nothing new the list is empty.
QList<QString> pathsAsked(const HttpTestServer& server, int from)
{
    QList<QString> out;
    const auto all = server.requests();
    for (int i = from; i < all.size(); ++i) {
        out << all.at(i).path;
    }
    return out;
}

// One plain and one TLS server serve the whole suite, so routes and request logs carry over from
// test to test. A test that judges its own requests must therefore look only at what was added
// since it began.
class HttpTransferTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        http = new HttpTestServer;
        https = new HttpTestServer;
        // Both servers have to be up before the routes are made, because several Location values
        // below are built from their url().
        ASSERT_TRUE(http->start()) << http->errorString().toStdString();
        ASSERT_TRUE(https->start(true)) << https->errorString().toStdString();
        // Registers a redirect that also has a page of its own, so a body that holds "moved page",
        // alone or before the final text, would show that a hop's content got through.
        auto hop = [](HttpTestServer* s, const QString& path, const QByteArray& to, int status = 302) {
            s->route("*", path, status, "moved page", "text/html", {{"Location", to}});
        };
        http->route("*", "/final", 200, "the final page");
        hop(http, "/two", "/two-b");  // relative
        hop(http, "/two-b", http->url("/final").toEncoded());  // absolute
        // Each link points to the next, odd ones with 301 and even ones with 307, and /chain6
        // leads to /chain7, which answers 200. Entering at /chain2 thus takes five hops and
        // entering at /chain1 six, one on each side of the limit.
        for (int i = 1; i <= 6; ++i) {  // /chain1 ... /chain6
            hop(http, QStringLiteral("/chain%1").arg(i), QStringLiteral("/chain%1").arg(i + 1).toLatin1(),
                i % 2 ? 301 : 307);
        }
        http->route("*", "/chain7", 200, "end of the chain");
        hop(http, "/loop", "/loop");
        hop(http, "/to-https", https->url("/secure").toEncoded(), 308);
        hop(http, "/to-file", "file:///etc/passwd");
        hop(http, "/to-ftp", "ftp://127.0.0.1/x");
        hop(http, "/see-other", "/final", 303);
        http->route("*", "/nowhere", 302, "no location");
        https->route("*", "/secure", 200, "secure page");
        hop(https, "/down", http->url("/final").toEncoded());
        hop(https, "/across", https->url("/secure").toEncoded(), 301);
    }
    static void TearDownTestSuite()
    {
        delete https;
        delete http;
        https = http = nullptr;
    }
    static HttpTestServer* http;
    static HttpTestServer* https;
};
HttpTestServer* HttpTransferTest::http = nullptr;
HttpTestServer* HttpTransferTest::https = nullptr;

}  // namespace

// Each row is one fetch, judged by its result and by the requests the plain server logged. A
// refused hop is not counted and not sent: from /chain1 six requests go out, five redirects are
// counted, and the answer to /chain6 ends the transfer without a request for /chain7.
TEST_F(HttpTransferTest, RedirectsAreFollowedHopByHopAndEachRefusalIsNamed)
{
    using E = HttpTransfer::Error;
    struct Case
    {
        const char* name;
        QUrl url;
        E error;
        QByteArray body;
        int redirects;
        QString message;  // a part of errorString; empty: not checked
        QList<QString> httpPaths;  // what the plain server was asked; {"*"}: not checked
    } cases[] = {
        {"two hops, relative then absolute", http->url("/two"), E::None, "the final page", 2, {},
            {"/two", "/two-b", "/final"}},
        {"five hops is the most", http->url("/chain2"), E::None, "end of the chain", 5, {},
            {"/chain2", "/chain3", "/chain4", "/chain5", "/chain6", "/chain7"}},
        {"the sixth hop is refused", http->url("/chain1"), E::Redirect, {}, 5, "Too many redirects",
            {"/chain1", "/chain2", "/chain3", "/chain4", "/chain5", "/chain6"}},
        {"a loop ends", http->url("/loop"), E::Redirect, {}, 5, "Too many redirects",
            {"/loop", "/loop", "/loop", "/loop", "/loop", "/loop"}},
        {"http to https", http->url("/to-https"), E::None, "secure page", 1, {}, {"/to-https"}},
        {"https to https", https->url("/across"), E::None, "secure page", 1, {}, {}},
        {"https to http is refused", https->url("/down"), E::Redirect, {}, 0, "from https to plain http", {}},
        {"to a file", http->url("/to-file"), E::Redirect, {}, 0, "not an http or https address",
            {"/to-file"}},
        {"to ftp", http->url("/to-ftp"), E::Redirect, {}, 0, "not an http or https address", {"/to-ftp"}},
        {"303 after a GET", http->url("/see-other"), E::None, "the final page", 1, {},
            {"/see-other", "/final"}},
        {"a redirect without a target is its status", http->url("/nowhere"), E::HttpStatus, {}, 0, {},
            {"/nowhere"}},
    };
    for (const Case& c : cases) {
        const int before = http->requests().size();
        const Outcome o = fetch(c.url);
        EXPECT_EQ(o.error, c.error) << c.name << ": " << o.errorString.toStdString();
        EXPECT_EQ(o.body, c.body) << c.name;
        EXPECT_EQ(o.redirects, c.redirects) << c.name;
        EXPECT_EQ(o.finishedSignals, 1) << c.name;
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(o.errorString.contains(c.message)) << c.name << ": " << o.errorString.toStdString();
        }
        // For /down the expected list is empty, which shows that the refusal came before any
        // request reached the plain server; for /across it is empty since both requests go to the
        // other one.
        EXPECT_EQ(pathsAsked(*http, before), c.httpPaths) << c.name;
        if (c.error == E::None) {
            EXPECT_TRUE(o.endConfirmed) << c.name << " (the answer carried its length)";
        }
    }
    // The methods of the hops: a GET stays a GET.
    for (const auto& r : http->requests()) {
        EXPECT_EQ(r.method, QByteArray("GET")) << r.path.toStdString();
    }
}

// The route is the one a GET follows to the final page. For a POST the 302 is itself the outcome:
// the error is HttpStatus, errorCode holds the status, and the log shows /two alone, so the form
// was not sent on to /two-b.
TEST_F(HttpTransferTest, APostFollowsNoRedirectAndItsStatusIsTheFailure)
{
    const int before = http->requests().size();
    const Outcome o = fetch(http->url("/two"), {}, true);
    EXPECT_EQ(o.error, HttpTransfer::Error::HttpStatus);
    EXPECT_EQ(o.errorCode, 302);
    EXPECT_TRUE(o.body.isEmpty()) << "the redirect's page was handed out";
    EXPECT_EQ(pathsAsked(*http, before), QList<QString>{"/two"});
}

// With one redirect allowed, the hop from /two to /two-b is taken and the one from /two-b to
// /final is refused.
TEST_F(HttpTransferTest, FewerRedirectsAllowedAreHeldTo)
{
    HttpTransfer::Options options;
    options.maxRedirects = 1;
    const Outcome o = fetch(http->url("/two"), options);
    EXPECT_EQ(o.error, HttpTransfer::Error::Redirect);
    EXPECT_TRUE(o.errorString.startsWith(QStringLiteral("Too many redirects")))
        << o.errorString.toStdString();
}

namespace {

// tests/platform/http/data/raw_http_server.py: answers whose framing is faulty or unknown.
class RawServer
{
public:
    bool start()
    {
        if (!m_process.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(VELMORA_TEST_DATA_DIR "/raw_http_server.py")})) {
            return false;
        }
        // The port follows a prefix of six characters. toUShort() gives 0 for text that is not a
        // number in range, so a malformed line makes start() return false.
        m_port = m_process.readyLine().mid(6).toUShort();
        return m_port != 0;
    }
    QUrl url(const char* path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path)));
    }
    // The body bytes the server wrote for an endless answer, -1 when it has not said yet.
    qint64 sent(const char* path) const
    {
        // The whole log is searched anew on each call, so a caller can poll until the line turns
        // up.
        static const QRegularExpression line(QStringLiteral("SENT (\\S+) (\\d+)"));
        auto it = line.globalMatch(m_process.log());
        while (it.hasNext()) {
            const auto m = it.next();
            // The path must match in full, or the line for /endless-chunked could be taken for
            // /endless.
            if (m.captured(1) == QLatin1String(path)) {
                return m.captured(2).toLongLong();
            }
        }
        return -1;
    }

private:
    ServerProcess m_process;
    quint16 m_port = 0;
};

}  // namespace

// Each framing of an answer on the wire and how it ends: a whole body is confirmed; a body whose
// end cannot be known (up to the close, or well-formed chunks cut off at a chunk boundary) comes
// unconfirmed and says so; a body shorter than its framing announced is Incomplete; broken chunk
// framing is a protocol error, said as such, and none of its bytes are handed out.
TEST(HttpTransferFraming, BrokenFramingIsAProtocolErrorAndOnlyAMissingEndPassesUnconfirmed)
{
    RawServer server;
    ASSERT_TRUE(server.start());
    using E = HttpTransfer::Error;
    enum class Expect { Confirmed, Unconfirmed, Fails };
    struct Case
    {
        const char* path;
        Expect expect;
        QByteArray body;  // for an answer that succeeds
        E error = E::None;  // for one that fails
    } cases[] = {
        {"/chunked", Expect::Confirmed, "hello, world"},
        {"/chunked-noend", Expect::Unconfirmed, "hello, world"},
        {"/chunked-cut-boundary", Expect::Unconfirmed, "hello, "},
        {"/chunked-cut-last", Expect::Unconfirmed, "hello, world"},
        {"/close", Expect::Unconfirmed, "hello, world"},
        {"/short", Expect::Fails, {}, E::Incomplete},
        {"/chunked-cut", Expect::Fails, {}, E::Incomplete},
        {"/chunked-cut-close", Expect::Fails, {}, E::Incomplete},
        {"/chunked-badsize", Expect::Fails, {}, E::Protocol},
        {"/chunked-badend", Expect::Fails, {}, E::Protocol},
        {"/chunked-nocrlf", Expect::Fails, {}, E::Protocol},
        {"/chunked-overflow", Expect::Fails, {}, E::Protocol},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HttpTransfer::Options options;
        options.timeoutMs = 5000;
        const Outcome o = fetch(server.url(c.path), options);
        EXPECT_EQ(o.finishedSignals, 1);
        switch (c.expect) {
        case Expect::Confirmed:
        case Expect::Unconfirmed:
            EXPECT_EQ(o.error, E::None) << o.errorString.toStdString();
            EXPECT_EQ(o.body, c.body);
            EXPECT_EQ(o.endConfirmed, c.expect == Expect::Confirmed);
            if (c.expect == Expect::Confirmed) {
                EXPECT_TRUE(o.endNote.isEmpty()) << o.endNote.toStdString();
            } else {
                EXPECT_TRUE(o.endNote.contains(QStringLiteral("cannot be told"))) << o.endNote.toStdString();
            }
            break;
        case Expect::Fails:
            EXPECT_EQ(o.error, c.error) << o.errorString.toStdString();
            EXPECT_TRUE(o.body.isEmpty());
            EXPECT_FALSE(o.endConfirmed);
            EXPECT_FALSE(o.errorString.isEmpty());
            if (c.error == E::Protocol) {
                EXPECT_TRUE(o.errorString.startsWith(QStringLiteral("Protocol error: ")))
                    << o.errorString.toStdString();
                // For a protocol error errorCode holds Qt's network error number, where an
                // HttpStatus failure holds the HTTP status instead.
                EXPECT_EQ(o.errorCode, int(QNetworkReply::ProtocolFailure));
            }
            break;
        }
    }
}

// Two bounds hold the server's own count in place: at least the cap shows that the transfer did
// not give up early, and at most cap plus slack, 41,943,040 bytes, that it stopped reading soon
// after. Inside the transfer the limit is strict, so received may not pass the cap at all.
TEST(HttpTransferFraming, TheCapHoldsWhileAnEndlessBodyStreams)
{
    RawServer server;
    ASSERT_TRUE(server.start());
    constexpr qint64 cap = 32LL * 1024 * 1024;
    // What may be under way besides the cap: the socket buffers (the server keeps its own small)
    // and the one read buffer the network layer may fill ahead of us.
    constexpr qint64 slack = 8LL * 1024 * 1024;
    for (const char* path : {"/endless", "/endless-chunked"}) {
        HttpTransfer::Options options;
        options.maxBytes = cap;
        options.timeoutMs = 60000;
        const Outcome o = fetch(server.url(path), options);
        EXPECT_EQ(o.error, HttpTransfer::Error::TooLarge) << path << ": " << o.errorString.toStdString();
        EXPECT_TRUE(o.body.isEmpty()) << path;
        EXPECT_LE(o.received, cap) << path;
        // The server's line can arrive later than finished(), so it is waited for. Without it
        // sent() would be -1, and the bounds below would say nothing about the body.
        ASSERT_TRUE(ServerProcess::waitUntil([&] { return server.sent(path) >= 0; }, 10000)) << path;
        EXPECT_GE(server.sent(path), cap) << path;
        EXPECT_LE(server.sent(path), cap + slack) << path << ": the body was taken far past the cap";
    }
}

// fetch() is not used here because the observer has to be set on the transfer before get().
TEST_F(HttpTransferTest, EveryPieceIsShownAsItLandsInTheBody)
{
    QByteArray big;
    // Running numbers, 0;1;2; and so on, keep the text from repeating, so a piece lost, doubled or
    // out of place changes the comparison even when the size is right.
    for (int i = 0; big.size() < 3 * 1024 * 1024; ++i) {
        big += QByteArray::number(i) + ";";
    }
    http->route("GET", "/big", 200, big, "text/plain");
    HttpTransfer t;
    QByteArray seen;
    int pieces = 0;
    t.setPieceObserver([&](QByteArrayView piece) {
        seen.append(piece.data(), piece.size());
        ++pieces;
        EXPECT_EQ(t.body().size(), seen.size()) << "the piece is shown once it is in the body";
    });
    bool done = false;
    QObject::connect(&t, &HttpTransfer::finished, [&] { done = true; });
    ASSERT_TRUE(t.get(http->url("/big"), {}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    EXPECT_EQ(t.error(), HttpTransfer::Error::None) << t.errorString().toStdString();
    EXPECT_EQ(t.body(), big);
    EXPECT_EQ(seen, big);
    EXPECT_EQ(t.announcedBytes(), big.size());
    EXPECT_TRUE(t.endConfirmed());
    EXPECT_GE(pieces, 1);
}
