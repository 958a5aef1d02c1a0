// The login dialog: what it enables, what it stores and when, what it shows.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "RavenmarkAccount.h"
#include "ScriptedDialogs.h"
#include "ServiceFixture.h"
#include "SettingsStore.h"
#include "Typing.h"
#include "frmLoginTracking.h"

using namespace TrackingTest;

namespace {

// Checks the login dialog against prepared answers of the service: when OK is enabled, what is
// sent, and what remains in the settings afterwards. A dialog takes its first values from the
// stored account, OK asks the service for the mailing list, and an accepted login sets Tag and
// then stores or forgets the account as the box says. A refusal leaves both Tag and the account
// alone. The account has to be stored before the dialog is built, because the constructor reads
// it.
class LoginDialogTest : public ServiceTest
{
};

}  // namespace

TEST_F(LoginDialogTest, OkOnlyWithBothBoxesFilledAndTheBoxTickedForAStoredLogin)
{
    {
        frmLoginTracking w;
        w.show();
        EXPECT_FALSE(w.cmdOK()->isEnabled());
        EXPECT_FALSE(w.chkSaveSettings()->isChecked());
        // Blanks for the user name and a password: OK stays greyed out.
        Typing::type(w.txtUsername(), QStringLiteral("   "));
        Typing::type(w.txtPassword(), QStringLiteral("x"));
        EXPECT_EQ(w.txtUsername()->text(), QStringLiteral("   "));
        EXPECT_EQ(w.txtPassword()->text(), QStringLiteral("x"));
        EXPECT_FALSE(w.cmdOK()->isEnabled());
        // A name typed over the blanks enables OK; blanks typed over the password grey it out again.
        Typing::retype(w.txtUsername(), QStringLiteral(" a "));
        EXPECT_EQ(w.txtUsername()->text(), QStringLiteral(" a "));
        EXPECT_TRUE(w.cmdOK()->isEnabled());
        Typing::retype(w.txtPassword(), QStringLiteral("  "));
        EXPECT_EQ(w.txtPassword()->text(), QStringLiteral("  "));
        EXPECT_FALSE(w.cmdOK()->isEnabled());
    }
    // Writes the name alone, past RavenmarkAccount::store, so that half a login exists. The name
    // is filled in without its outer blanks, but with no password OK stays greyed out and the box
    // unticked.
    setSetting(QStringLiteral("Ravenmark"), QStringLiteral("Login"), QStringLiteral("  jo  "));
    {
        frmLoginTracking w;
        EXPECT_EQ(w.txtUsername()->text(), QStringLiteral("jo"));
        EXPECT_FALSE(w.cmdOK()->isEnabled());
        EXPECT_FALSE(w.chkSaveSettings()->isChecked());
    }
    RavenmarkAccount::store(QStringLiteral("jo"), QStringLiteral("pw"));
    {
        frmLoginTracking w;
        // This dialog is not shown: the constructor alone has to bring OK and the box into the
        // right state.
        EXPECT_TRUE(w.cmdOK()->isEnabled());
        EXPECT_TRUE(w.chkSaveSettings()->isChecked());
    }
}

TEST_F(LoginDialogTest, RefusedLoginLeavesTheStoredAccountAndTheDialogOpen)
{
    RavenmarkAccount::store(QStringLiteral("jo"), QStringLiteral("good"));
    // The carriage return at the end of the answer does not belong to the text, and the message
    // box must not show it.
    answer(QStringLiteral("listmailings.php"), "3\rWrong password\r");
    ScriptedDialogs dialogs;
    frmLoginTracking w;
    w.show();
    // The stored password is typed over with a wrong one, and OK clicked.
    Typing::retype(w.txtPassword(), QStringLiteral("typo"));
    EXPECT_EQ(w.txtPassword()->text(), QStringLiteral("typo"));
    Typing::click(w.cmdOK());
    EXPECT_EQ(w.Tag(), QString());
    // Zero is also QDialog::Rejected, so this shows that the dialog was not accepted; accepting
    // would give 1.
    EXPECT_EQ(w.result(), 0);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Wrong password"));
    EXPECT_EQ(RavenmarkAccount::stored().password, QStringLiteral("good"));
    const auto reqs = requestsTo(QStringLiteral("/api/listmailings.php"));
    ASSERT_EQ(reqs.size(), 1);
    // The typed password goes to the service, not the stored one, and a single click sends a
    // single request.
    EXPECT_EQ(reqs[0].body, QByteArray("l=jo&p=typo"));
}

TEST_F(LoginDialogTest, AcceptedLoginIsKeptOrForgottenAsTheBoxSays)
{
    // Stays in force for both dialogs below. The mailings in it do not matter to a login; the
    // leading 00 does.
    answer(QStringLiteral("listmailings.php"), "00\r2\rA|x\rB|y");
    RavenmarkAccount::store(QStringLiteral("jo"), QStringLiteral("old"));
    {
        frmLoginTracking w;
        w.show();
        // Blanks around a password belong to it and are stored as typed, unlike those around the
        // user name. They do not count towards enabling OK, though: a password of blanks alone
        // keeps it grey.
        Typing::retype(w.txtPassword(), QStringLiteral(" new pass "));
        EXPECT_EQ(w.txtPassword()->text(), QStringLiteral(" new pass "));
        Typing::click(w.cmdOK());
        EXPECT_EQ(w.Tag(), QStringLiteral("###TRY###"));
        EXPECT_EQ(RavenmarkAccount::stored().password, QStringLiteral(" new pass "));
    }
    {
        frmLoginTracking w;
        w.show();
        // The box is ticked for the stored login: a click unticks it.
        ASSERT_TRUE(w.chkSaveSettings()->isChecked());
        Typing::click(w.chkSaveSettings());
        EXPECT_FALSE(w.chkSaveSettings()->isChecked());
        Typing::click(w.cmdOK());
        // The login itself succeeds as before. The unticked box affects just the storage, where
        // the name and the password are both removed.
        EXPECT_EQ(w.Tag(), QStringLiteral("###TRY###"));
        EXPECT_EQ(RavenmarkAccount::stored().user, QString());
        EXPECT_EQ(RavenmarkAccount::stored().password, QString());
    }
}

TEST_F(LoginDialogTest, PasswordNeverLiesInClearInTheSettingsFile)
{
    // A clear value of an older installation is protected the first time it is read.
    Settings::writeValue(
        app(), QStringLiteral("Ravenmark"), QStringLiteral("Password"), QStringLiteral("Clear-Secret-1"));
    Settings::writeValue(app(), QStringLiteral("Ravenmark"), QStringLiteral("Login"), QStringLiteral("jo"));
    // The read has to come before the look into the file, since it is the read that replaces the
    // clear value. It must still return the password unchanged.
    EXPECT_EQ(RavenmarkAccount::stored().password, QStringLiteral("Clear-Secret-1"));
    EXPECT_FALSE(settingsFileText().contains("Clear-Secret-1"));

    answer(QStringLiteral("listmailings.php"), "00");
    frmLoginTracking w;
    w.show();
    // The second way into the file is a password typed in the dialog. The box is ticked because a
    // full login is stored, so OK saves it.
    Typing::retype(w.txtPassword(), QStringLiteral("Typed-Secret-2"));
    EXPECT_EQ(w.txtPassword()->text(), QStringLiteral("Typed-Secret-2"));
    Typing::click(w.cmdOK());
    ASSERT_EQ(w.Tag(), QStringLiteral("###TRY###"));
    EXPECT_FALSE(settingsFileText().contains("Typed-Secret-2"));
    // Reading the password back proves that it was saved in a form that can be undone; its absence
    // from the file alone would also hold if nothing had been written.
    EXPECT_EQ(RavenmarkAccount::stored().password, QStringLiteral("Typed-Secret-2"));
}
