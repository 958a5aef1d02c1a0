// The own tracking script dialog: the address rules, what is stored, the test of the script.

#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "ScriptedDialogs.h"
#include "ServiceFixture.h"
#include "Typing.h"
#include "UrlCatcher.h"
#include "frmInsertTollimar.h"

using namespace TrackingTest;

namespace {

// Works the dialog by typing and clicking, then compares its Tag, the boxes ScriptedDialogs caught
// and the stored TollimarUrl. Tag reads "OK" once an address is accepted and stays empty after a
// refusal or Cancel. validationMessage() judges the typed text and FixURL() gives the form that is
// stored, and both are also tested directly without a window. stored() reads the setting afresh on
// each call, so it shows a change as soon as the dialog makes it.
class TollimarDialogTest : public ServiceTest
{
protected:
    QString stored() { return setting(QStringLiteral("Ravenmark"), QStringLiteral("TollimarUrl")); }
};

}  // namespace

TEST_F(TollimarDialogTest, AddressRulesInTheirOrder)
{
    // The ending is tested before line breaks and blanks: "host/t.php\n" is refused for its
    // ending, "host/\nt.php" as multiline. Outer blanks are ignored, but an outer tab or line
    // break is not. The ending must be lowercase while the scheme may be in capitals, and a
    // missing scheme is accepted. An empty message means the address is valid.
    struct Case
    {
        QString text;
        // One further ending, written without its dot; when empty, only '.php' is allowed.
        QString extension;
        QString message;
    } cases[] = {
        {QStringLiteral("   "), {}, QStringLiteral("You haven't entered any url")},
        {QStringLiteral("host/t.PHP"), {}, QStringLiteral("Url must end with '.php'")},
        {QStringLiteral("host/t.php\n"), {}, QStringLiteral("Url must end with '.php'")},
        {QStringLiteral("host/t.php\t"), {}, QStringLiteral("Url must end with '.php'")},
        {QStringLiteral("host/t.asp"), QStringLiteral("aspx"),
            QStringLiteral("Url must end with '.php' or '.aspx'")},
        {QStringLiteral("host/t.aspx"), QStringLiteral("aspx"), {}},
        {QStringLiteral("host/\nt.php"), {}, QStringLiteral("No multiline text is allowed")},
        {QStringLiteral("host/a b.php"), {}, QStringLiteral("No spaces or tabs are allowed")},
        {QStringLiteral("host/a\tb.php"), {}, QStringLiteral("No spaces or tabs are allowed")},
        {QStringLiteral("htpp://host/t.php"), {}, QStringLiteral("Url is not valid")},
        {QStringLiteral("http:///host/t.php"), {}, QStringLiteral("Url is not valid")},
        {QStringLiteral("http:\\\\host/t.php"), {}, QStringLiteral("Url is not valid")},
        {QStringLiteral("ftp://host/t.php"), {}, QStringLiteral("Url is not valid")},
        {QStringLiteral("HTTP://host/t.php"), {}, {}},
        {QStringLiteral("  https://host/t.php "), {}, {}},
    };
    // The checks don't stop the loop, so the text is printed to tell which case failed.
    for (const Case& c : cases)
        EXPECT_EQ(frmInsertTollimar::validationMessage(c.text, c.extension), c.message)
            << c.text.toStdString();

    EXPECT_EQ(frmInsertTollimar::FixURL(QStringLiteral(" host/dir/t.php ")),
        QStringLiteral("http://host/dir/t.php"));
    EXPECT_EQ(frmInsertTollimar::FixURL(QStringLiteral("https://host/t.php")),
        QStringLiteral("https://host/t.php"));
    EXPECT_EQ(
        frmInsertTollimar::FixURL(QStringLiteral("http://host/t.php")), QStringLiteral("http://host/t.php"));
    EXPECT_EQ(
        frmInsertTollimar::FixURL(QStringLiteral("HTTP://host/t.php")), QStringLiteral("http://host/t.php"));
}

TEST_F(TollimarDialogTest, OkChecksTheAddressAgainstTheConfiguredExtension)
{
    ScriptedDialogs dialogs;
    // The setting is trimmed and lowercased before use: " ASPX " has to match the ending of t.aspx
    // below.
    setSetting(QStringLiteral("Ravenmark"), QStringLiteral("TollimarExtension"), QStringLiteral(" ASPX "));
    setSetting(
        QStringLiteral("Ravenmark"), QStringLiteral("TollimarUrl"), QStringLiteral("http://host/t.aspx"));
    {
        frmInsertTollimar w;
        w.show();
        EXPECT_EQ(w.txtTollimar()->toPlainText(), QStringLiteral("http://host/t.aspx"));
        Typing::click(w.cmdOK());
        EXPECT_EQ(w.Tag(), QStringLiteral("OK"));
    }
    // "cgi" is not taken as a further ending. The message names '.php' alone, just as if nothing
    // were configured, and the stored .aspx address no longer passes.
    setSetting(QStringLiteral("Ravenmark"), QStringLiteral("TollimarExtension"), QStringLiteral("cgi"));
    frmInsertTollimar w;
    w.show();
    Typing::click(w.cmdOK());
    EXPECT_EQ(w.Tag(), QString());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Url must end with '.php'"));
}

TEST_F(TollimarDialogTest, OkStoresTheNormalisedAddressAndDeleteEmptiesItAtOnce)
{
    ScriptedDialogs dialogs;
    {
        frmInsertTollimar w;
        w.show();
        EXPECT_FALSE(w.cmdOK()->isEnabled());
        // Blanks alone leave OK greyed out.
        Typing::type(w.txtTollimar(), QStringLiteral("  "));
        EXPECT_EQ(w.txtTollimar()->toPlainText(), QStringLiteral("  "));
        EXPECT_FALSE(w.cmdOK()->isEnabled());
        // Any text beyond blanks enables OK; whether the address is valid is decided only at the
        // click.
        Typing::retype(w.txtTollimar(), QStringLiteral("ftp://host/t.php"));
        EXPECT_EQ(w.txtTollimar()->toPlainText(), QStringLiteral("ftp://host/t.php"));
        Typing::click(w.cmdOK());
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Critical);
        EXPECT_EQ(w.Tag(), QString());
        // The refusal left the window open, so the address can be corrected in place.
        Typing::retype(w.txtTollimar(), QStringLiteral(" www.example.com/t.php "));
        EXPECT_EQ(w.txtTollimar()->toPlainText(), QStringLiteral(" www.example.com/t.php "));
        Typing::click(w.cmdOK());
        EXPECT_EQ(w.Tag(), QStringLiteral("OK"));
    }
    // The stored form has lost its outer blanks and gained the scheme.
    EXPECT_EQ(stored(), QStringLiteral("http://www.example.com/t.php"));
    {
        frmInsertTollimar w;
        w.show();
        EXPECT_EQ(w.txtTollimar()->toPlainText(), stored());
        EXPECT_TRUE(w.cmdOK()->isEnabled());
        // The delete button in the box, then Cancel.
        Typing::click(w.cmdDelete());
        EXPECT_EQ(w.txtTollimar()->toPlainText(), QString());
        Typing::click(w.cmdAnnulla());
        EXPECT_EQ(w.Tag(), QString());
    }
    // Cancel doesn't bring the address back, because the delete button had already emptied the
    // setting.
    EXPECT_EQ(stored(), QString());
}

TEST_F(TollimarDialogTest, ScriptTestAsksTheScriptAndOpensItInTheBrowser)
{
    HttpTestServer script;
    ASSERT_TRUE(script.start(false));
    const QString url = script.url(QStringLiteral("/t/tollimar.php")).toString();
    // A pass needs "ok" in either case at the start, once blanks are trimmed. Line breaks are not
    // trimmed there, so "\nOK" fails; whatever follows the "ok" doesn't matter.
    struct Case
    {
        QByteArray answer;
        bool stall;
        bool passes;
    } cases[] = {
        {" ok\r\n", false, true},
        {"OK fine", false, true},
        {"\nOK", false, false},
        {"Timeout", false, false},
        {"", false, false},
    };
    setSetting(
        QStringLiteral("Ravenmark"), QStringLiteral("TollimarUrl"), QStringLiteral("before.example/t.php"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        script.route("POST", QStringLiteral("/t/tollimar.php"), 200, c.answer);
        ScriptedDialogs dialogs;
        // Catches both schemes, so no real browser opens during the test.
        UrlCatcher browser(QStringList{QStringLiteral("http"), QStringLiteral("https")});
        frmInsertTollimar w;
        w.show();
        // The stored address is typed over with the script's, and the check button clicked.
        Typing::retype(w.txtTollimar(), url);
        EXPECT_EQ(w.txtTollimar()->toPlainText(), url);
        Typing::click(w.cmdCheck());
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].number, frmInsertTollimar::TestResultBox);
        // Pass and failure use the same box number, so only the wording tells them apart.
        EXPECT_EQ(dialogs.messages[0].text.startsWith(QStringLiteral("The script seems")), c.passes);
        // The page is opened in the browser even when the script's answer fails the test.
        ASSERT_EQ(browser.urls.size(), 1);
        EXPECT_EQ(browser.urls[0].toString(), url);
        Typing::click(w.cmdAnnulla());
    }
    const auto reqs = script.requests();
    ASSERT_EQ(reqs.size(), int(std::size(cases)));
    // The query is added only to the dialog's own request; the browser gets the address as typed.
    EXPECT_EQ(reqs[0].query, QStringLiteral("test=1"));
    EXPECT_TRUE(reqs[0].body.isEmpty());
    EXPECT_EQ(reqs[0].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // Testing stores nothing.
    EXPECT_EQ(stored(), QStringLiteral("before.example/t.php"));
}

TEST_F(TollimarDialogTest, ScriptThatNeverAnswersFails)
{
    HttpTestServer script;
    script.route("POST", QStringLiteral("/t.php"), 200, "", "text/plain", {}, 0, true);
    ASSERT_TRUE(script.start(false));
    ScriptedDialogs dialogs;
    UrlCatcher browser(QStringList{QStringLiteral("http"), QStringLiteral("https")});
    frmInsertTollimar w;
    w.show();
    // Taken while the server is running, so the address names the very port that stop() then
    // closes.
    const QString url = script.url(QStringLiteral("/t.php")).toString();
    Typing::type(w.txtTollimar(), url);
    EXPECT_EQ(w.txtTollimar()->toPlainText(), url);
    // A closed port fails the same way as a silent script, without the 30 seconds.
    script.stop();
    Typing::click(w.cmdCheck());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(QStringLiteral("Either Tollimar url")));
    // An unreachable script doesn't keep the browser from being opened either.
    EXPECT_EQ(browser.urls.size(), 1);
}
