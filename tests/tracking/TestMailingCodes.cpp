// Reading the mailing code back out of a message: from tracked addresses, from the script's query
// marks, and from a composed message as the run asks for it.

#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include "GMimeLibrary.h"
#include "HttpTestServer.h"
#include "MailMessage.h"
#include "MailingCodeRunTracking.h"
#include "Settings.h"
#include "TrackingTestSupport.h"
#include "modRavenmarkLinks.h"

using namespace modRavenmark;

namespace {

// Checks that a mailing code can be recovered from text and from parsed mail. GetTollimarCode
// looks for the script's "hop" and "bye" marks, GetRavenmarkMailingCode reads tracked addresses in
// their script, hosted and shortened forms, and GetMessageMailingCode starts from a MailMessage.
// What they recognise depends on saved settings: the script with its extension, the service site
// and the short link keys. The fixture therefore writes the first two before each test, and a test
// that sets the short link keys empties them at its end.
class MailingCodes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TrackingTest::setScript(QString::fromLatin1(TrackingTest::kScript));
        TrackingTest::setServiceSite(QString::fromLatin1(TrackingTest::kSite));
    }
};

// A code is valid when it consists of letters and digits and is closed by a slash. An invalid one
// is passed over and the search goes on, so "BAD-1" followed by "GOOD2" yields "GOOD2".
TEST_F(MailingCodes, ScriptMarksGiveTheFirstValidCode)
{
    struct Case
    {
        const char* html;
        const char* extension;
        const char* code;
    };
    // The mark and the extension match in any case, but the code keeps its own: "HOP=abc123" gives
    // "abc123". The host plays no part, since s.org is not the configured script's host. The t.asp
    // rows give a code only when the extension is set to asp.
    const Case cases[] = {
        {"<a href=\"http://s.org/t.php?hop=ABC123/r/x\">", "", "ABC123"},
        {"<a href=\"http://s.org/t.php?bye=XYZ9/r/x\">", "", "XYZ9"},
        {"<a href=\"http://s.org/t.PHP?HOP=abc123/r/x\">", "", "abc123"},
        // Both marks: the first valid one holds, a later damaged code does not clear it.
        {"<a href=\"http://s.org/t.php?hop=FIRST1/r\"><a href=\"http://s.org/t.php?bye=SECOND2/r\">", "",
            "FIRST1"},
        {"<a href=\"http://s.org/t.php?hop=FIRST1/r\"><a href=\"http://s.org/t.php?bye=BAD-2/r\">", "",
            "FIRST1"},
        {"<a href=\"http://s.org/t.php?hop=BAD-1/r\"><a href=\"http://s.org/t.php?bye=GOOD2/r\">", "",
            "GOOD2"},
        {"<a href=\"http://s.org/t.php?hop=A B/r\">", "", ""},
        {"<a href=\"http://s.org/t.php?hop=A_B/r\">", "", ""},
        {"<a href=\"http://s.org/t.php?hop=A%42/r\">", "", ""},
        {"<a href=\"http://s.org/t.php?hop=/r\">", "", ""},
        {"<a href=\"http://s.org/t.php?hop=NOSLASH\">", "", ""},
        {"<a href=\"http://s.org/t.asp?hop=ASP1/r\">", "asp", "ASP1"},
        {"<a href=\"http://s.org/t.asp?hop=ASP1/r\">", "", ""},
        {"<a href=\"http://s.org/t.asp?bye=ASP2/r\">", "ASP", "ASP2"},
    };
    for (const Case& c : cases) {
        // The extension is read from the settings, so it has to be set before the call for each
        // row.
        TrackingTest::setScript(QString::fromLatin1(TrackingTest::kScript), QString::fromLatin1(c.extension));
        EXPECT_EQ(GetTollimarCode(QString::fromLatin1(c.html)), QString::fromLatin1(c.code)) << c.html;
    }
}

TEST_F(MailingCodes, TrackedAddressesGiveTheirCode)
{
    // The input is made by InsertTrackLinks itself, so writer and reader are held to the same
    // address form.
    const QString tracked = InsertTrackLinks(
        QStringLiteral("<body><a href=\"http://x.com/\">x</a></body>"), QStringLiteral("K7Q2M9X4ZA"), false);
    EXPECT_EQ(GetRavenmarkMailingCode(tracked), QStringLiteral("K7Q2M9X4ZA"));
    EXPECT_EQ(
        GetRavenmarkMailingCode(QStringLiteral("<body><a href=\"http://x.com/\">x</a></body>")), QString());
    // The older hosted form is read too; the script's form wins over it.
    const QString hosted = QString::fromLatin1(TrackingTest::kSite)
        + QStringLiteral("/app/app.php?p=/default/tracker/index/m/OLDCODE/r/[emailencoded]/l/x");
    EXPECT_EQ(GetRavenmarkMailingCode(hosted), QStringLiteral("OLDCODE"));
    // The hosted address stands first in the text and still loses, so the form decides and not the
    // position.
    EXPECT_EQ(GetRavenmarkMailingCode(hosted + QLatin1Char(' ') + tracked), QStringLiteral("K7Q2M9X4ZA"));
    // After a change of extension a php footprint is no longer the script's.
    TrackingTest::setScript(QString::fromLatin1(TrackingTest::kScript), QStringLiteral("asp"));
    EXPECT_EQ(
        GetRavenmarkMailingCode(tracked), QStringLiteral("K7Q2M9X4ZA"));  // "?hop=" is part of ".php?hop="
}

TEST_F(MailingCodes, OnceShortenedHostedAddressesAreReadThroughTheShortener)
{
    // A local server plays the shortener, so the exact request can be inspected. Its answer ends
    // in a line break, which must not become part of the short link.
    HttpTestServer shortener;
    shortener.route("POST", QStringLiteral("/create"), 200, "http://sho.rt.example/Zx9\r\n");
    // The endpoint setting below needs the address of a running server, so the test stops here if
    // it did not start.
    ASSERT_TRUE(shortener.start()) << shortener.errorString().toStdString();
    const QString app = QString::fromLatin1(Module1::AppName);
    Module1::SaveSettingX(app, QStringLiteral("Tracking"), QStringLiteral("ShortLinkEndpoint"),
        shortener.url(QStringLiteral("/create")).toString());
    Module1::SaveSettingX(app, QStringLiteral("Tracking"), QStringLiteral("ShortLinkBase"),
        QStringLiteral("http://sho.rt.example/"));
    // The short link takes the place of the service site, and the usual hosted path follows it.
    // The code SHORT1 stands in that path, but the address no longer begins with the site, so the
    // reader must first learn what the site's short form is.
    const QString shortened = QStringLiteral(
        "<body><a href=\"http://sho.rt.example/Zx9/app/app.php?p=/default/tracker/index/m/SHORT1/r/"
        "[emailencoded]/l/aHR0cDovL3guY29t\">x</a></body>");
    EXPECT_EQ(GetRavenmarkMailingCode(shortened), QStringLiteral("SHORT1"));
    // A fatal check, because the next line takes the first request and would have none to take
    // from an empty list.
    ASSERT_EQ(shortener.requests().size(), 1);
    EXPECT_EQ(shortener.requests().first().body,
        QByteArray("url=") + QUrl::toPercentEncoding(QString::fromLatin1(TrackingTest::kSite)));
    // Without a short link nobody is asked.
    EXPECT_EQ(
        GetRavenmarkMailingCode(QStringLiteral("<body><a href=\"http://x.com/\">x</a></body>")), QString());
    // The count is still one, so the second reading sent no request.
    EXPECT_EQ(shortener.requests().size(), 1);
    // SetUp does not touch these two keys, so they are emptied here. Otherwise later tests would
    // go on using an endpoint whose server ends with this test.
    Module1::SaveSettingX(app, QStringLiteral("Tracking"), QStringLiteral("ShortLinkBase"), QString());
    Module1::SaveSettingX(app, QStringLiteral("Tracking"), QStringLiteral("ShortLinkEndpoint"), QString());
}

TEST_F(MailingCodes, AComposedMessageCountsOnlyWithAnHtmlBody)
{
    // The mail library has to be initialised before the first message is parsed.
    GMimeLibrary::ensureInitialised();
    struct Case
    {
        const char* file;
        const char* code;
    };
    const Case cases[] = {
        {"alternative.eml", "K7Q2M9X4ZA"},
        {"plain.eml", ""},
        {"attached.eml", ""},
        {"scriptonly.eml", "OWNCODE7"},
    };
    // One object serves all the files in turn, so a code found in one message must not carry over
    // to the next: "plain.eml" comes right after a file with a code and must still give nothing.
    MailingCodeRunTracking run;
    for (const Case& c : cases) {
        MailMessage message;
        // The directory is a string literal set at build time and joined to the slash by the
        // compiler. A file that fails to load ends the test, since an unread message would also
        // give an empty code and could pass for a right answer.
        ASSERT_TRUE(
            message.loadFromFile(QStringLiteral(VELMORA_TEST_DATA_DIR "/") + QString::fromLatin1(c.file)))
            << c.file << " " << qPrintable(message.errorText());
        EXPECT_EQ(GetMessageMailingCode(message), QString::fromLatin1(c.code)) << c.file;
        EXPECT_EQ(run.GetMessageMailingCode(message), QString::fromLatin1(c.code)) << c.file;
    }
    MailMessage empty;
    // The HTML format alone is not enough: with no body set there is nothing to read a code from.
    empty.setBodyFormat(MailMessage::Html);
    EXPECT_EQ(GetMessageMailingCode(empty), QString());
}

}  // namespace
