// The tracking service's announcement: when start-up makes it due, and its window.

#include <QFileInfo>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include "Module1Main.h"
#include "RavenmarkAccount.h"
#include "ServiceFixture.h"
#include "StoreGlobals.h"
#include "frmAlertNewRavenmark.h"

using namespace TrackingTest;

namespace {

// Checks the decision at start-up and the window separately. The decision reads a stored number
// and the stored login, may rewrite the number, and leaves its result in the global
// ShowRavenmarkAlert. The window test loads a local page in the real browser engine, so it has to
// wait for the page.
class AnnouncementTest : public ServiceTest
{
};

}  // namespace

TEST_F(AnnouncementTest, StartUpMakesItDueFromTheStoredValueAndTheStoredLogin)
{
    enum Login { None, UserOnly, Both };
    // A missing value, "0" and the unreadable "x" count as undecided: a stored user name, even
    // without a password, turns them into "1" and makes the notice due, while no login gives "2"
    // and no notice. "1" stays due with or without a login. Other numbers, such as "7" or "-1",
    // are left alone and are not due.
    struct Case
    {
        const char* value;  // nullptr: missing
        Login login;
        QString stored;
        bool due;
    } cases[] = {
        {nullptr, None, "2", false},
        {nullptr, UserOnly, "1", true},
        {nullptr, Both, "1", true},
        {"0", None, "2", false},
        {"0", UserOnly, "1", true},
        {"0", Both, "1", true},
        {"1", None, "1", true},
        {"1", Both, "1", true},
        {"2", Both, "2", false},
        {"-1", Both, "-1", false},
        {"7", UserOnly, "7", false},
        {"x", None, "2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value ? c.value : "missing") + " / " + std::to_string(int(c.login)));
        // Clears what the previous row left behind; otherwise its number or its login would decide
        // this row too.
        Module1::DeleteSettingX(app(), QStringLiteral("Ravenmark"));
        if (c.value)
            setSetting(QStringLiteral("Ravenmark"), QStringLiteral("NewReleaseChecked"),
                QString::fromLatin1(c.value));
        if (c.login == UserOnly)
            setSetting(QStringLiteral("Ravenmark"), QStringLiteral("Login"), QStringLiteral("jo"));
        if (c.login == Both)
            RavenmarkAccount::store(QStringLiteral("jo"), QStringLiteral("pw"));
        StartUp::checkRavenmarkNotice();
        EXPECT_EQ(setting(QStringLiteral("Ravenmark"), QStringLiteral("NewReleaseChecked")), c.stored);
        EXPECT_EQ(ShowRavenmarkAlert, c.due);
    }
    // The flag is global and outlives the test, so it is put back for the tests that follow.
    ShowRavenmarkAlert = false;
}

TEST_F(AnnouncementTest, WindowShowsTheLocalPageWithoutAContextMenu)
{
    frmAlertNewRavenmark w;
    EXPECT_EQ(w.WebBrowser1()->contextMenuPolicy(), Qt::NoContextMenu);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The page loads in the background, so the address is polled. Just the file name is
            // compared, because the folder depends on where the program's files lie.
            const QUrl u = w.WebBrowser1()->page()->url();
            return u.isLocalFile()
                && QFileInfo(u.toLocalFile()).fileName() == QLatin1String("ravenmark_update.htm");
        },
        60000));
}
