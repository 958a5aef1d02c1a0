// The mailing-code wizard driven like a user against the fake service.

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include "RavenmarkAccount.h"
#include "ScriptedDialogs.h"
#include "ServiceFixture.h"
#include "TrackingServiceDialogs.h"
#include "Typing.h"
#include "frmInsertTracking.h"

using namespace TrackingTest;

namespace {

// Drives the mailing-code wizard by clicks and typing, with the service's answers prepared page by
// page. The wizard starts on step 0 (removal) when it is given a code, or else on step 1 (login).
// It goes on to step 2 (kind of mailing), then to step 3 (title of a new one) or step 4 (list of
// existing ones). Results are read from Tag, from the boxes that ScriptedDialogs collects and from
// the requests the service received. An answer must be set before the click that sends its
// request, and a later answer for the same page replaces the earlier one.
class WizardTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the setting below belongs to the environment it
        // prepares. With the first-time warning switched off, Next acts on the step itself and
        // does not have to dismiss the warning first.
        ServiceTest::SetUp();
        setSetting(
            QStringLiteral("Messages"), QStringLiteral("DontShowRavenmarkWarning"), QStringLiteral("1"));
    }

    // Logs in (step 1 → 2) with the stored account: Next is clicked on the shown wizard.
    void toStep2(frmInsertTracking& w)
    {
        // The login is checked by asking for the mailing list; the leading 00 accepts it. Tests
        // that need a filled list set their own answer after this helper has run, because this one
        // would replace it.
        answer(QStringLiteral("listmailings.php"), "00\r0");
        w.show();
        ASSERT_EQ(w.CurrentStep(), 1);
        // Next is enabled at this point because the caller stored an account before building the
        // wizard. A failed ASSERT returns from this helper only, and the test that called it goes
        // on.
        ASSERT_TRUE(w.cmdAvanti()->isEnabled());
        Typing::click(w.cmdAvanti());
        ASSERT_EQ(w.CurrentStep(), 2);
    }

    QByteArray field(const QByteArray& body, const QByteArray& name)
    {
        // Looks for the name together with its equals sign, so "m" finds "m=X" in "l=jo&p=pw&m=X"
        // but would not match a longer name that starts with m. The value comes back as sent,
        // still percent-encoded, and empty when the field is absent.
        for (const QByteArray& part : body.split('&')) {
            if (part.startsWith(name + '='))
                return part.mid(name.size() + 1);
        }
        return {};
    }
};

}  // namespace

TEST_F(WizardTest, StartsOnTheRemovalStepWhenTheMessageIsTracked)
{
    frmInsertTracking w(QStringLiteral("ABC"));
    w.show();
    EXPECT_EQ(w.CurrentStep(), 0);
    EXPECT_FALSE(w.cmdOK()->isHidden());
    EXPECT_TRUE(w.cmdAvanti()->isHidden());
    EXPECT_TRUE(w.cmdAnnulla()->isHidden());
    // Whichever option is selected, OK on step 0 removes the tracking.
    Typing::click(w.optOperation(1));
    // The second option needs further steps, so Next takes the place of OK; the first option swaps
    // them back.
    EXPECT_TRUE(w.cmdOK()->isHidden());
    EXPECT_FALSE(w.cmdAvanti()->isHidden());
    Typing::click(w.optOperation(0));
    Typing::click(w.cmdOK());
    EXPECT_EQ(w.Tag(), QStringLiteral("###DEL###"));
    // Removal is decided inside the wizard: the caller learns of it from the mark in Tag, and the
    // service is not asked.
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(WizardTest, StartsOnTheLoginStepFilledFromTheStoredAccount)
{
    {
        // Braces are needed here: with round brackets, w(QString()) would declare a function
        // instead of a wizard.
        frmInsertTracking w{QString()};
        w.show();
        EXPECT_EQ(w.CurrentStep(), 1);
        EXPECT_FALSE(w.cmdAvanti()->isEnabled());
        EXPECT_FALSE(w.chkSaveSettings()->isChecked());
        // A blank for the user name and a password: Next stays greyed out.
        Typing::type(w.txtUsername(), QStringLiteral(" "));
        Typing::type(w.txtPassword(), QStringLiteral("p"));
        EXPECT_EQ(w.txtUsername()->text(), QStringLiteral(" "));
        EXPECT_EQ(w.txtPassword()->text(), QStringLiteral("p"));
        EXPECT_FALSE(w.cmdAvanti()->isEnabled());
    }
    // With both values stored, the next wizard is filled by its constructor, so it is checked
    // without being shown.
    RavenmarkAccount::store(QStringLiteral("jo"), QStringLiteral("pw"));
    frmInsertTracking w{QString()};
    EXPECT_EQ(w.txtUsername()->text(), QStringLiteral("jo"));
    EXPECT_EQ(w.txtPassword()->text(), QStringLiteral("pw"));
    EXPECT_TRUE(w.chkSaveSettings()->isChecked());
    EXPECT_TRUE(w.cmdAvanti()->isEnabled());
}

TEST_F(WizardTest, FirstTimeWarningIsDismissedByNextAndCanBeSwitchedOff)
{
    // Undoes what SetUp stored, so that the warning appears in this test.
    setSetting(QStringLiteral("Messages"), QStringLiteral("DontShowRavenmarkWarning"), QString());
    ScriptedDialogs dialogs;
    {
        frmInsertTracking w{QString()};
        w.show();
        EXPECT_FALSE(w.picWarning()->isHidden());
        // No account is stored, yet Next is enabled, because it serves to dismiss the warning.
        // Once that is done, the wizard is still on step 1 and Next follows the empty login boxes
        // again, so it is greyed out.
        EXPECT_TRUE(w.cmdAvanti()->isEnabled());
        Typing::click(w.cmdAvanti());
        EXPECT_TRUE(w.picWarning()->isHidden());
        EXPECT_EQ(w.CurrentStep(), 1);
        EXPECT_FALSE(w.cmdAvanti()->isEnabled());
        // Dismissing the warning without ticking its box leaves the setting as it was, so the next
        // wizard warns again.
        EXPECT_EQ(setting(QStringLiteral("Messages"), QStringLiteral("DontShowRavenmarkWarning")), QString());
    }
    {
        frmInsertTracking w(QStringLiteral("ABC"));
        w.show();
        // "Don't show again" is ticked on the warning, then Next clicked.
        Typing::click(w.chkNoShow());
        EXPECT_TRUE(w.chkNoShow()->isChecked());
        Typing::click(w.cmdAvanti());
        // Behind the warning lies the step the wizard was opened for. With a code given that is
        // the removal step, where OK replaces Next.
        EXPECT_TRUE(w.optOperation(0)->isChecked());
        EXPECT_FALSE(w.cmdOK()->isHidden());
        EXPECT_TRUE(w.cmdAvanti()->isHidden());
    }
    EXPECT_EQ(
        setting(QStringLiteral("Messages"), QStringLiteral("DontShowRavenmarkWarning")), QStringLiteral("1"));
    frmInsertTracking w{QString()};
    // isHidden tells whether the widget itself was hidden, so it works on a wizard that was not
    // shown. A test with isVisible would prove nothing here, since it is false for the children of
    // an unshown window.
    EXPECT_TRUE(w.picWarning()->isHidden());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(WizardTest, RefusedLoginStaysOnStepOneAndKeepsTheStoredAccount)
{
    RavenmarkAccount::store(QStringLiteral("jo"), QStringLiteral("good"));
    // The part before the carriage return is the status, the part after it the text for the user.
    // A status other than 00 refuses the login.
    answer(QStringLiteral("listmailings.php"), "3\rWrong password");
    ScriptedDialogs dialogs;
    frmInsertTracking w{QString()};
    w.show();
    // The stored password is typed over with a wrong one, and Next clicked.
    Typing::retype(w.txtPassword(), QStringLiteral("typo"));
    EXPECT_EQ(w.txtPassword()->text(), QStringLiteral("typo"));
    Typing::click(w.cmdAvanti());
    EXPECT_EQ(w.CurrentStep(), 1);
    // Next has to be usable again after the refusal, so that the user can correct the password and
    // retry.
    EXPECT_TRUE(w.cmdAvanti()->isEnabled());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Wrong password"));
    // The typed password is stored after the service has accepted it, not before. Otherwise a
    // typing error would overwrite a working account.
    EXPECT_EQ(RavenmarkAccount::stored().password, QStringLiteral("good"));
}

TEST_F(WizardTest, TitleRuleAndItsFormOnTheWire)
{
    // A title needs 4 to 255 characters, not counting blanks at its ends: "  abc  " is 7
    // characters long but counts as 3 and is refused. Letters, digits and inner blanks pass, while
    // the hyphen and the accented letter are refused.
    struct Case
    {
        QString title;
        bool valid;
    } cases[] = {
        {QStringLiteral("abc"), false},
        {QStringLiteral("  abc  "), false},
        {QStringLiteral("abcd"), true},
        {QString(255, QLatin1Char('a')), true},
        {QString(256, QLatin1Char('a')), false},
        {QStringLiteral("Spring-Sale"), false},
        {QStringLiteral("Soirée 2"), false},
        {QStringLiteral("Spring Sale 2"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frmInsertTracking::ValidateMailingTitle(c.title), c.valid) << c.title.toStdString();

    RavenmarkAccount::store(QStringLiteral("jo"), QStringLiteral("pw"));
    ScriptedDialogs dialogs;
    frmInsertTracking w{QString()};
    toStep2(w);
    // The link texts are to be updated: the box is ticked on this step, before Next.
    Typing::click(w.chkUpdateText());
    EXPECT_TRUE(w.chkUpdateText()->isChecked());
    Typing::click(w.cmdAvanti());
    ASSERT_EQ(w.CurrentStep(), 3);
    // OK is greyed out while the title is empty. With "abc" it can be clicked, and the title rule
    // is applied at the click: a box appears and no request goes out.
    EXPECT_FALSE(w.cmdOK()->isEnabled());
    Typing::type(w.txtMailingTitle(), QStringLiteral("abc"));
    EXPECT_EQ(w.txtMailingTitle()->text(), QStringLiteral("abc"));
    Typing::click(w.cmdOK());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, frmInsertTracking::TitleRefusedBox);
    EXPECT_TRUE(requestsTo(QStringLiteral("/api/createmailing.php")).isEmpty());

    answer(QStringLiteral("createmailing.php"), "00");
    Typing::retype(w.txtMailingTitle(), QStringLiteral(" Spring Sale 2 "));
    EXPECT_EQ(w.txtMailingTitle()->text(), QStringLiteral(" Spring Sale 2 "));
    Typing::click(w.cmdOK());
    const auto reqs = requestsTo(QStringLiteral("/api/createmailing.php"));
    ASSERT_EQ(reqs.size(), 1);
    // The wizard draws the code itself, so the test cannot know it beforehand and reads it from
    // the request.
    const QByteArray code = field(reqs[0].body, "m");
    // The title travels without its outer blanks, and the inner ones are sent as %20. The
    // comparison covers the whole body, so the order of the fields counts too.
    EXPECT_EQ(reqs[0].body, "l=jo&p=pw&m=" + code + "&n=Spring%20Sale%202");
    // The star after the code tells the caller that the link texts are to be updated. Without the
    // ticked box, Tag holds the bare code.
    EXPECT_EQ(w.Tag(), QString::fromLatin1(code) + QStringLiteral("*"));
}

TEST_F(WizardTest, TakenCodeIsReplacedByANewlyDrawnOne)
{
    RavenmarkAccount::store(QStringLiteral("jo"), QStringLiteral("pw"));
    frmInsertTracking w{QString()};
    toStep2(w);
    Typing::click(w.cmdAvanti());
    Typing::type(w.txtMailingTitle(), QStringLiteral("Winter news"));
    EXPECT_EQ(w.txtMailingTitle()->text(), QStringLiteral("Winter news"));
    // The first request is answered with 13 and the second with 00. Status 13 makes the wizard
    // draw another code and ask again without troubling the user.
    server->routeSequence("POST", QStringLiteral("/api/createmailing.php"), 200, {"13\rTaken", "00"});
    Typing::click(w.cmdOK());
    const auto reqs = requestsTo(QStringLiteral("/api/createmailing.php"));
    ASSERT_EQ(reqs.size(), 2);
    const QByteArray first = field(reqs[0].body, "m");
    const QByteArray second = field(reqs[1].body, "m");
    EXPECT_NE(first, second);
    EXPECT_EQ(second.size(), 10);
    // Tag must carry the code the service accepted, not the first one drawn.
    EXPECT_EQ(w.Tag(), QString::fromLatin1(second));
}

TEST_F(WizardTest, TwentyTakenCodesShowTheServiceTextAndStay)
{
    RavenmarkAccount::store(QStringLiteral("jo"), QStringLiteral("pw"));
    ScriptedDialogs dialogs;
    frmInsertTracking w{QString()};
    toStep2(w);
    Typing::click(w.cmdAvanti());
    Typing::type(w.txtMailingTitle(), QStringLiteral("Winter news"));
    EXPECT_EQ(w.txtMailingTitle()->text(), QStringLiteral("Winter news"));
    answer(QStringLiteral("createmailing.php"), "13\rAll codes taken");
    Typing::click(w.cmdOK());
    // Twenty requests are the limit; without one, a service that keeps answering 13 would hold the
    // wizard in an endless loop. The service's text is shown once, after the last attempt, and Tag
    // stays empty.
    EXPECT_EQ(requestsTo(QStringLiteral("/api/createmailing.php")).size(), 20);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("All codes taken"));
    EXPECT_EQ(w.CurrentStep(), 3);
    EXPECT_EQ(w.Tag(), QString());
}

TEST_F(WizardTest, ExistingMailingsAreListedAndTheChosenRowGivesItsCode)
{
    RavenmarkAccount::store(QStringLiteral("jo"), QStringLiteral("pw"));
    frmInsertTracking w{QString()};
    toStep2(w);
    // The answer holds the status, the count and then one "code|title" entry per mailing,
    // separated by carriage returns. The trailing one must not produce an empty row.
    answer(QStringLiteral("listmailings.php"), "00\r3\rCODE1|First news\rCODE2|Second news\r");
    // An existing mailing, with the link texts updated: both are chosen on this step, before Next.
    Typing::click(w.optMailingType(1));
    EXPECT_TRUE(w.optMailingType(1)->isChecked());
    Typing::click(w.chkUpdateText());
    EXPECT_TRUE(w.chkUpdateText()->isChecked());
    Typing::click(w.cmdAvanti());
    ASSERT_EQ(w.CurrentStep(), 4);
    // The count said 3, the answer holds 2: only what is there becomes a row.
    ASSERT_EQ(w.lstMailingCodes()->count(), 2);
    EXPECT_EQ(w.lstMailingCodes()->item(1)->text(), QStringLiteral("Second news"));
    // No row is chosen when the list appears, so OK waits for a click on one.
    EXPECT_FALSE(w.cmdOK()->isEnabled());
    Typing::clickRow(w.lstMailingCodes(), w.lstMailingCodes()->model()->index(1, 0));
    EXPECT_EQ(w.lstMailingCodes()->currentRow(), 1);
    EXPECT_TRUE(w.cmdOK()->isEnabled());
    Typing::click(w.cmdOK());
    // The list shows titles, but Tag gets the code that belongs to the chosen row: row 1 is
    // "Second news", which gives CODE2, and the ticked box adds the star.
    EXPECT_EQ(w.Tag(), QStringLiteral("CODE2*"));
}

TEST_F(WizardTest, AHugeCountAllocatesNothingAndAFailedListStaysOnStepTwo)
{
    RavenmarkAccount::store(QStringLiteral("jo"), QStringLiteral("pw"));
    ScriptedDialogs dialogs;
    frmInsertTracking w{QString()};
    toStep2(w);
    Typing::click(w.optMailingType(1));
    // This answer has neither a status nor a text of its own, so the general error text is shown.
    // The wizard stays on step 2 with Next and Cancel usable.
    answer(QStringLiteral("listmailings.php"), "Timeout");
    Typing::click(w.cmdAvanti());
    EXPECT_EQ(w.CurrentStep(), 2);
    EXPECT_TRUE(w.cmdAvanti()->isEnabled());
    EXPECT_FALSE(w.cmdAnnulla()->isHidden());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, modRavenmark::GenericErrorText());

    // The count is far above the single entry that follows. The rows come from the entries, so the
    // list gets one row.
    answer(QStringLiteral("listmailings.php"), "00\r999999999\rX|One");
    Typing::click(w.cmdAvanti());
    ASSERT_EQ(w.CurrentStep(), 4);
    EXPECT_EQ(w.lstMailingCodes()->count(), 1);
}

TEST_F(WizardTest, AListedMailingWhoseCodeIsNoCodeCannotBeChosen)
{
    RavenmarkAccount::store(QStringLiteral("jo"), QStringLiteral("pw"));
    frmInsertTracking w{QString()};
    toStep2(w);
    // The removal's mark, the link-text flag, a blank and an empty code, beside one good code.
    answer(QStringLiteral("listmailings.php"),
        "00\r5\r###DEL###|Spring sale\rAB*CD|Other\rA B|Third\r|Empty\rGOOD1|Good news");
    Typing::click(w.optMailingType(1));
    Typing::click(w.cmdAvanti());
    ASSERT_EQ(w.CurrentStep(), 4);
    // Tag also carries the removal mark and the star, so a code that contains them could be
    // mistaken for something else. Such entries are dropped while the list is filled.
    ASSERT_EQ(w.lstMailingCodes()->count(), 1);
    EXPECT_EQ(w.lstMailingCodes()->item(0)->text(), QStringLiteral("Good news"));
    // The code list must leave out the same entries as the visible list, or a row would no longer
    // match its code.
    EXPECT_EQ(w.MailingCodes(), QStringList{QStringLiteral("GOOD1")});
    Typing::clickRow(w.lstMailingCodes(), w.lstMailingCodes()->model()->index(0, 0));
    Typing::click(w.cmdOK());
    EXPECT_EQ(w.Tag(), QStringLiteral("GOOD1"));
}

TEST_F(WizardTest, TrackingCommandOpensTheWizardOnTheStepTheMessageCalls)
{
    ScriptedDialogs dialogs;
    // Starts at a value that is no step, so a window that never opened cannot pass for step 0.
    int step = -1;
    // Runs in place of the user while the window is open. It records the step before closing the
    // window; the cast relies on the wizard being the window that opens, which the test confirms
    // by name afterwards.
    dialogs.onWindow = [&](QDialog& w) {
        auto& wizard = static_cast<frmInsertTracking&>(w);
        step = wizard.CurrentStep();
        // A step that shows no Cancel is left with the window's close box.
        if (wizard.cmdAnnulla()->isVisible())
            Typing::click(wizard.cmdAnnulla());
        else
            wizard.close();
        return int(QDialog::Rejected);
    };
    TrackingServiceDialogs windows;
    const QString tracked = QStringLiteral("<html><body><a "
                                           "href=\"http://www.example.com/tollimar.php?hop=CODE123456/r/"
                                           "[emailencoded]/l/aHR0cDovL3guZXhhbXBsZS8\">x</a>"
                                           "</body></html>");
    // The code is found in the tracking link of the message's HTML, which the callback supplies.
    // Cancelling gives an empty result, so the caller has nothing to insert.
    EXPECT_EQ(windows.insertTracking(nullptr, [&] { return tracked; }), QString());
    EXPECT_EQ(dialogs.windows, QStringList{QStringLiteral("frmInsertTracking")});
    EXPECT_EQ(step, 0);
    EXPECT_EQ(windows.insertTracking(
                  nullptr, [] { return QStringLiteral("<html><body><p>plain</p></body></html>"); }),
        QString());
    EXPECT_EQ(step, 1);
}
