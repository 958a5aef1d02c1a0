// The tracking service client against a fake service on loopback: the request on the wire, the
// answer grammar, the redirect service and its cache.

#include <gtest/gtest.h>

#include "RavenmarkAccount.h"
#include "ScriptedDialogs.h"
#include "ServiceFixture.h"

using namespace TrackingTest;

namespace {

// Tests that talk to the service script the fake server's answers first, then call a client
// function of modRavenmark or RavenmarkAccount, and finally read the requests the server recorded
// or the boxes ScriptedDialogs caught. The base fixture gives each test a new server and settings
// folder and empties the address cache, so no address found in one test leaks into the next. Where
// a test routes no redirect script, the client falls back to the stored ApiUrl, which points at
// /api/ on the same server. The remaining tests feed answer texts straight to the parsing
// functions.
class RavenmarkServiceTest : public ServiceTest
{
};

}  // namespace

TEST_F(RavenmarkServiceTest, AccountCheckSendsExactlyTheEncodedFieldsInOrder)
{
    answer(QStringLiteral("listmailings.php"), "00\r0\r");
    EXPECT_TRUE(modRavenmark::RavenmarkVerifyLogin(
        QStringLiteral("jo smith"), QStringLiteral("a&b=c+d%e f-g.h_i~j"), true));
    const auto reqs = requestsTo(QStringLiteral("/api/listmailings.php"));
    // ASSERT rather than EXPECT, because reqs[0] below must not be read from an empty list.
    ASSERT_EQ(reqs.size(), 1);
    EXPECT_EQ(reqs[0].method, QByteArray("POST"));
    EXPECT_EQ(reqs[0].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // Each character here that isn't a letter is percent-encoded with uppercase hex, even '-',
    // '.', '_' and '~', which many encoders leave alone; a blank becomes %20, not '+'. Without
    // this, the '&' and '=' inside the password would split it into further fields.
    EXPECT_EQ(reqs[0].body, QByteArray("l=jo%20smith&p=a%26b%3Dc%2Bd%25e%20f%2Dg%2Eh%5Fi%7Ej"));
}

TEST_F(RavenmarkServiceTest, AnswerGrammarDecidesSuccessAndTheTextShown)
{
    const QString generic = modRavenmark::GenericErrorText();
    // The first line of the body, trimmed, is the code, and the exact text "00" is the one
    // success: "0" has the same value but fails. A positive code shows the trimmed second field,
    // or the code itself when there is none, as "05" does. Codes that read as 0, such as "-1" or
    // "Timeout", give the generic text even if a second field follows. CR, LF and CRLF all end a
    // field.
    struct Case
    {
        QByteArray body;
        int status;
        bool success;
        QString shown;  // empty: nothing shown
    } cases[] = {
        {"00", 200, true, {}},
        {" 00 \r5\r", 200, true, {}},
        {"0", 200, false, generic},
        {"-1\rno", 200, false, generic},
        {"05", 200, false, QStringLiteral("05")},
        {"13\rCode in use ", 200, false, QStringLiteral("Code in use")},
        {"13\nCode in use", 200, false, QStringLiteral("Code in use")},
        {"13\r\nCode in use", 200, false, QStringLiteral("Code in use")},
        {"Timeout", 200, false, generic},
        {"", 200, false, generic},
        {"<html><body>13\rInternal error</body></html>", 500, false, generic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        // Every round routes the same path again, so the loop relies on the newest route replacing
        // the previous one.
        answer(QStringLiteral("listmailings.php"), c.body, c.status);
        // Created anew for each case, so the message count below belongs to this case alone.
        ScriptedDialogs dialogs;
        EXPECT_EQ(
            modRavenmark::RavenmarkVerifyLogin(QStringLiteral("u"), QStringLiteral("p"), false), c.success);
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(dialogs.messages.isEmpty());
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1);
            EXPECT_EQ(dialogs.messages[0].text, c.shown);
            EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Warning);
            EXPECT_EQ(dialogs.messages[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            EXPECT_EQ(dialogs.messages[0].number, modRavenmark::ServiceErrorBox);
        }
    }
}

TEST_F(RavenmarkServiceTest, ErrorWithRetryAnswersTheButtonPressed)
{
    ScriptedDialogs dialogs;
    // The buttons are handed out in queue order: the first box gets Retry, the second Cancel.
    dialogs.buttons.enqueue(QMessageBox::Retry);
    dialogs.buttons.enqueue(QMessageBox::Cancel);
    // The result is 4 for Retry and 2 for Cancel, the numbers of the Windows message box, not Qt's
    // enum values. 0 means there was no error.
    EXPECT_EQ(modRavenmark::RavenmarkError(QStringLiteral("7\rBusy"), true), 4);
    EXPECT_EQ(modRavenmark::RavenmarkError(QStringLiteral("Timeout"), true), 2);
    // A success answer opens no box, which is why two messages are expected after three calls.
    EXPECT_EQ(modRavenmark::RavenmarkError(QStringLiteral("00"), true), 0);
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[0].buttons, QMessageBox::Retry | QMessageBox::Cancel);
    EXPECT_EQ(dialogs.messages[1].text, modRavenmark::GenericErrorText());
}

TEST_F(RavenmarkServiceTest, HugeCodesAndOddStatusesStayBounded)
{
    // Too many digits for 64 bits: the value stops at the maximum instead of wrapping to something
    // negative or zero, which could pass for no error code.
    EXPECT_EQ(modRavenmark::StatusCode(QStringLiteral("99999999999999999999999")),
        std::numeric_limits<qint64>::max());
    EXPECT_EQ(modRavenmark::StatusCode(QStringLiteral("-5")), 0);
    // Reading stops at the first character that is no digit, so "007x" gives 7.
    EXPECT_EQ(modRavenmark::StatusCode(QStringLiteral("007x")), 7);
    // CRLF counts as one break, and a break at the very end adds no empty field.
    EXPECT_EQ(modRavenmark::SplitAnswer(QStringLiteral("a\r\nb\rc\n")), (QStringList{"a", "b", "c"}));
    // Two CRs in a row keep the empty field between them, so later fields don't move up a
    // position.
    EXPECT_EQ(modRavenmark::SplitAnswer(QStringLiteral("a\r\rb")), (QStringList{"a", "", "b"}));
}

TEST_F(RavenmarkServiceTest, RedirectAnswerIsUsedAndCachedForTheRun)
{
    // A path other than the stored /api/, so the requests show which address the client followed.
    const QString api = server->url(QStringLiteral("/other/")).toString();
    server->route(
        "POST", QStringLiteral("/redirect/ravenmark_apiurl.php"), 200, ("APIURL=" + api + "\r\n").toUtf8());
    server->route("POST", QStringLiteral("/other/listmailings.php"), 200, "00\r0");
    EXPECT_TRUE(modRavenmark::RavenmarkVerifyLogin(QStringLiteral("u"), QStringLiteral("p"), true));
    EXPECT_TRUE(modRavenmark::RavenmarkVerifyLogin(QStringLiteral("u"), QStringLiteral("p"), true));
    // Two logins but one lookup: the second login took the address from the cache.
    EXPECT_EQ(requestsTo(QStringLiteral("/redirect/ravenmark_apiurl.php")).size(), 1);
    EXPECT_EQ(requestsTo(QStringLiteral("/other/listmailings.php")).size(), 2);
    EXPECT_TRUE(requestsTo(QStringLiteral("/api/listmailings.php")).isEmpty());
    // The line end after the address in the redirect's answer must be cut off for this to be
    // equal.
    EXPECT_EQ(modRavenmark::RavenmarkApiUrl_New(), api);
}

TEST_F(RavenmarkServiceTest, RedirectDownGivesTheTrimmedSettingUncached)
{
    const QString api = server->url(QStringLiteral("/api/")).toString();
    // No redirect script is routed in this test, so the lookup yields no address and this padded
    // setting is what the client falls back to.
    setSetting(QStringLiteral("Ravenmark"), QStringLiteral("ApiUrl"),
        QStringLiteral("  ") + api + QStringLiteral("  "));
    EXPECT_EQ(modRavenmark::RavenmarkApiUrl_New(), api);
    EXPECT_EQ(modRavenmark::RavenmarkApiUrl_New(), api);
    // Not cached: every use asks the redirect service again.
    EXPECT_EQ(requestsTo(QStringLiteral("/redirect/ravenmark_apiurl.php")).size(), 2);
    // With the setting empty too, the built-in address is the last resort. The change shows at
    // once only because the earlier fallbacks were not cached.
    setSetting(QStringLiteral("Ravenmark"), QStringLiteral("ApiUrl"), QString());
    EXPECT_EQ(modRavenmark::RavenmarkApiUrl_New(), QStringLiteral("https://www.ravenmark.example/api/"));
}

TEST_F(RavenmarkServiceTest, RedirectNamingAPlainHttpAddressIsRefused)
{
    server->route(
        "POST", QStringLiteral("/redirect/ravenmark_apiurl.php"), 200, "APIURL=http://127.0.0.1:9/api/\r\n");
    server->route("POST", QStringLiteral("/redirect/ravenmark_systemurls.php"), 200,
        "SYSTEMURL=http://127.0.0.1:9/login/");
    // The refused answer counts as no answer: the API address falls back to the stored setting,
    // the login page to its built-in address.
    EXPECT_EQ(modRavenmark::RavenmarkApiUrl_New(), server->url(QStringLiteral("/api/")).toString());
    EXPECT_EQ(modRavenmark::RavenmarkLoginUrl_New(),
        QStringLiteral("https://www.ravenmark.example/ravenmark/auth/login/"));
}

TEST_F(RavenmarkServiceTest, PageAddressesAskTheRedirectServiceWithKeyAndLanguage)
{
    const QString login = server->url(QStringLiteral("/service/login/")).toString();
    // The blank after '=' and the closing CR are not part of the address and must be trimmed.
    server->route("POST", QStringLiteral("/redirect/ravenmark_systemurls.php"), 200,
        ("SYSTEMURL= " + login + "\r").toUtf8());
    EXPECT_EQ(modRavenmark::RavenmarkLoginUrl_New(), login);
    EXPECT_EQ(modRavenmark::RavenmarkLoginUrl_New(), login);
    const auto reqs = requestsTo(QStringLiteral("/redirect/ravenmark_systemurls.php"));
    ASSERT_EQ(reqs.size(), 1);
    // Key and language travel in the query although the request is a POST; the body stays empty.
    EXPECT_EQ(reqs[0].query, QStringLiteral("key=login&language=EN"));
    EXPECT_TRUE(reqs[0].body.isEmpty());
    // Each page has its own cache entry.
    EXPECT_EQ(modRavenmark::RavenmarkHomeUrl_New(), login);
    // One lookup for login and one for home. Had home shared login's entry, the count would still
    // be 1.
    EXPECT_EQ(requestsTo(QStringLiteral("/redirect/ravenmark_systemurls.php")).size(), 2);
}

TEST_F(RavenmarkServiceTest, PasswordIsNeverSentToAPlainHttpAddress)
{
    HttpTestServer plain;
    // The plain server would accept the login, so the false result below can't come from a refusal
    // by the service.
    plain.route("POST", QStringLiteral("/api/listmailings.php"), 200, "00");
    ASSERT_TRUE(plain.start(false));
    setSetting(
        QStringLiteral("Ravenmark"), QStringLiteral("ApiUrl"), plain.url(QStringLiteral("/api/")).toString());
    EXPECT_FALSE(modRavenmark::RavenmarkVerifyLogin(QStringLiteral("u"), QStringLiteral("secret"), true));
    EXPECT_TRUE(plain.requests().isEmpty());
}

TEST_F(RavenmarkServiceTest, AccountCheckAsksForTheMailingsAndTheAcceptedLoginIsKeptOnlyWhenAsked)
{
    answer(QStringLiteral("listmailings.php"), "00\r1\rA1\r");
    // check() returns the service's raw answer, and IsSuccess() judges it.
    const QString accepted = RavenmarkAccount::check(QStringLiteral("jo"), QStringLiteral("s3cret"));
    EXPECT_TRUE(modRavenmark::IsSuccess(accepted));
    const auto reqs = requestsTo(QStringLiteral("/api/listmailings.php"));
    ASSERT_EQ(reqs.size(), 1);
    EXPECT_EQ(reqs[0].body, QByteArray("l=jo&p=s3cret"));

    // The user name is trimmed but the password keeps its leading blank, since blanks may belong
    // to a password.
    RavenmarkAccount::keepAccepted(QStringLiteral(" jo "), QStringLiteral(" s3cret"), true);
    EXPECT_EQ(RavenmarkAccount::stored().user, QStringLiteral("jo"));
    EXPECT_EQ(RavenmarkAccount::stored().password, QStringLiteral(" s3cret"));
    // The password must not appear in the file as readable text.
    EXPECT_FALSE(settingsFileText().contains("s3cret"));
    // Passing false doesn't just skip storing: it also removes the account kept by the call
    // before.
    RavenmarkAccount::keepAccepted(QStringLiteral("jo"), QStringLiteral("other"), false);
    EXPECT_TRUE(RavenmarkAccount::stored().user.isEmpty());
    EXPECT_TRUE(RavenmarkAccount::stored().password.isEmpty());

    answer(QStringLiteral("listmailings.php"), "05");
    const QString refused = RavenmarkAccount::check(QStringLiteral("jo"), QStringLiteral("wrong"));
    EXPECT_FALSE(modRavenmark::IsSuccess(refused));
}
