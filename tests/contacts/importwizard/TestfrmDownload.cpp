// The download window driven as the contact import drives it, against real loopback servers.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "DownloadFolder.h"
#include "HttpTestServer.h"
#include "Messages.h"
#include "ServerProcess.h"
#include "frmDownload.h"

namespace {

// The generator is seeded with a fixed number, so two calls with the same size give the same
// bytes. The /binary route and the expected body in ResultAndFileByAnswer come from separate calls
// and match only because of that. The size must be at least 1, since the first byte is written
// unconditionally.
QByteArray randomBytes(int size)
{
    QByteArray out(size, '\0');
    QRandomGenerator gen(4711);
    for (int i = 0; i < size; ++i) {
        out[i] = char(gen.bounded(256));
    }
    // Code that took the body for a C string would stop at length 0 here, or at byte 153600 of
    // 307200 for the one in the middle.
    out[0] = '\0';  // NUL bytes first and inside
    out[size / 2] = '\0';
    return out;
}

// A file that cannot be opened reads as "<missing>", which keeps it apart from an empty file in a
// failed comparison.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The two servers are started once and shared by the tests of the suite, so their request counts
// keep growing from test to test. A test that cares about requests has to compare the count before
// and after.
class frmDownloadTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        http = new HttpTestServer;
        http->route("GET", "/list.csv", 200, "email,name\r\na@example.com,A\r\n", "text/csv");
        http->route("GET", "/empty", 200, "");
        http->route("GET", "/binary", 200, randomBytes(300 * 1024), "application/octet-stream");
        http->route("GET", "/big", 200, QByteArray(200 * 1024, 'x'));
        http->route("GET", "/404", 404, "<h1>no such list</h1>", "text/html");
        // Late enough that a close which waited for it could not pass for one that did not.
        http->route("GET", "/slow", 200, "late body", "text/plain", {}, 20000);
        // The Location has no host, so the client must resolve it against the address it asked.
        http->route("GET", "/hop", 302, "", "text/plain", {{"Location", "/list.csv"}});
        ASSERT_TRUE(http->start()) << http->errorString().toStdString();
        https = new HttpTestServer;
        // The body differs from the plain server's /list.csv, so the result shows which of the two
        // servers answered.
        https->route("GET", "/list.csv", 200, "secure,list\r\n");
        // The redirect leads to the plain server, whose address is put into the route; that server
        // is therefore started first.
        https->route("GET", "/down", 302, "", "text/plain",
            {{"Location", http->url("/list.csv").toString().toLatin1()}});
        ASSERT_TRUE(https->start(true)) << https->errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        // When the plain server fails to start, the ASSERT leaves the set-up before https is made;
        // deleting the null pointer then does nothing.
        delete https;
        delete http;
        https = http = nullptr;
    }

    static HttpTestServer* http;
    static HttpTestServer* https;
};
HttpTestServer* frmDownloadTest::http = nullptr;
HttpTestServer* frmDownloadTest::https = nullptr;

}  // namespace

TEST_F(frmDownloadTest, ResultAndFileByAnswer)
{
    // The port is one reported as free, so that nothing is listening when the case asks it.
    const QString refused = QStringLiteral("http://127.0.0.1:%1/x").arg(ServerProcess::freeTcpPort());
    struct Case
    {
        const char* name;
        QString url;
        bool ok;  // empty result and the file holds `body`
        QByteArray body;
        QString result;  // the exact result when not ok; empty: any non-empty text
        bool fileLeft;  // a target file exists afterwards
    } cases[] = {
        {"list", http->url("/list.csv").toString(), true, "email,name\r\na@example.com,A\r\n", {}, true},
        {"binary with NUL bytes", http->url("/binary").toString(), true, randomBytes(300 * 1024), {}, true},
        {"https", https->url("/list.csv").toString(), true, "secure,list\r\n", {}, true},
        {"relative redirect", http->url("/hop").toString(), true, "email,name\r\na@example.com,A\r\n", {},
            true},
        {"empty body", http->url("/empty").toString(), false, {}, Module1::Messaggio(13), true},
        {"error page", http->url("/404").toString(), false, {}, QStringLiteral("HTTP 404 Not Found"), false},
        {"refused connection", refused, false, {}, {}, false},
        {"redirect https to http", https->url("/down").toString(), false, {}, {}, false},
        {"file address", QStringLiteral("file:///etc/passwd"), false, {}, {}, false},
    };
    // Each case gets a folder of its own, so no file from an earlier case can satisfy or spoil a
    // check.
    for (const Case& c : cases) {
        DownloadFolder folder;
        ASSERT_TRUE(folder.isValid());
        // An earlier file at the target is replaced, never kept.
        QFile old(folder.filePath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The old file is longer than the list: 1000 bytes against 29. Writing over it without
        // cutting it off would leave 971 old bytes behind the new ones.
        old.write(QByteArray(1000, 'o'));
        old.close();
        const int httpBefore = http->requests().size();
        // An empty return value means success; otherwise the text says what went wrong.
        const QString tag = frmDownload::fetch(nullptr, c.url, folder.filePath(), 5);
        if (c.ok) {
            EXPECT_EQ(tag, QString()) << c.name;
            EXPECT_EQ(readFile(folder.filePath()), c.body) << c.name;
        } else {
            EXPECT_FALSE(tag.isEmpty()) << c.name;
            // Cases without a fixed text, such as the refused connection, only have to report
            // something.
            if (!c.result.isEmpty()) {
                EXPECT_EQ(tag, c.result) << c.name;
            }
            EXPECT_EQ(QFileInfo::exists(folder.filePath()), c.fileLeft) << c.name;
            // A file that stays after a failure must be empty, which also shows that the 1000 old
            // bytes are gone.
            if (c.fileLeft) {
                EXPECT_EQ(QFileInfo(folder.filePath()).size(), 0) << c.name;
            }
        }
        // Wrapping the name in a QByteArray compares the text; two plain char pointers would
        // compare addresses.
        if (QByteArray(c.name) == "redirect https to http") {
            // A redirect that was followed and then rejected would have raised the count by one,
            // so equality shows that the request was not sent.
            EXPECT_EQ(http->requests().size(), httpBefore) << "the plain-text address was asked";
        }
    }
}

TEST_F(frmDownloadTest, SmallerSecondDownloadLeavesNoTrailingBytes)
{
    DownloadFolder folder;
    ASSERT_EQ(frmDownload::fetch(nullptr, http->url("/binary").toString(), folder.filePath(), 5), QString());
    // Without the large first file in place, the comparison after the second download would prove
    // nothing.
    ASSERT_EQ(QFileInfo(folder.filePath()).size(), 300 * 1024);
    ASSERT_EQ(
        frmDownload::fetch(nullptr, http->url("/list.csv").toString(), folder.filePath(), 5), QString());
    EXPECT_EQ(readFile(folder.filePath()), QByteArray("email,name\r\na@example.com,A\r\n"));
}

TEST_F(frmDownloadTest, ClosingDuringASlowAnswerCancelsAndSaysSo)
{
    DownloadFolder folder;
    frmDownload window;
    // The request's own time-out must not end the download, because the close is what is tested
    // here.
    window.setRequestTimeout(30);
    window.txtURL->setText(http->url("/slow").toString());
    window.txtPath->setText(folder.filePath());
    // The timer is set before exec() because exec() blocks; it fires inside the window's event
    // loop. The lambda uses locals by reference, which is fine as they outlive exec().
    QTimer::singleShot(400, &window, [&] {
        EXPECT_TRUE(window.isDownloading());
        // The user closes the window in front of them with its close box.
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        window.close();  // the close box
    });
    QElapsedTimer clock;
    clock.start();
    window.exec();
    // The close comes after 400 ms and the answer after 20 s; the bound leaves a busy machine room.
    EXPECT_LT(clock.elapsed(), 10000) << "the close waited for the server";
    EXPECT_EQ(window.Tag(), Module1::Messaggio(14));
    // If message 14 had no text, the comparison above would also hold for an empty result, so this
    // is checked separately.
    EXPECT_FALSE(window.Tag().isEmpty());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isDownloading());
    EXPECT_FALSE(QFileInfo::exists(folder.filePath()));
}

TEST_F(frmDownloadTest, BodyOverTheCapIsRefused)
{
    DownloadFolder folder;
    frmDownload window;
    // The body is 204800 bytes and the cap 65536, so the limit is passed well before the end of
    // the answer.
    window.setMaxBytes(64 * 1024);
    window.txtURL->setText(http->url("/big").toString());
    window.txtPath->setText(folder.filePath());
    window.exec();
    EXPECT_EQ(window.Tag(),
        Module1::IDE(frmDownload::MsgTooLarge).replace(QStringLiteral("%1"), QStringLiteral("0")));
    EXPECT_FALSE(window.Tag().startsWith(QLatin1Char('#'))) << "the text is missing from the language";
    EXPECT_FALSE(QFileInfo::exists(folder.filePath()));
}

TEST_F(frmDownloadTest, WorkFolderIsPrivateAndGoesAway)
{
    // The path is kept outside the inner block because the folder object is gone when the last
    // check needs it.
    QString path;
    {
        DownloadFolder folder;
        ASSERT_TRUE(folder.isValid());
        path = folder.path();
        EXPECT_EQ(QFileInfo(folder.filePath()).dir().path(), path);
        // Only the group and other bits are looked at: mode 0700 passes, while 0750 leaves two
        // group bits set and fails.
        EXPECT_EQ(QFileInfo(path).permissions()
                & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                    | QFile::WriteOther | QFile::ExeOther),
            QFile::Permissions());
        // A downloaded file is put into the folder first, so its removal is tested with content in
        // it.
        EXPECT_EQ(
            frmDownload::fetch(nullptr, http->url("/list.csv").toString(), folder.filePath(), 5), QString());
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}
