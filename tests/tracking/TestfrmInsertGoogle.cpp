// The analytics tagging dialog: which panel a message opens on, what the buttons offer, what the
// dialog hands back, and its first-time warning.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include "LanguagePaths.h"
#include "Messages.h"
#include "Settings.h"
#include "TrackingTestSupport.h"
#include "UrlCatcher.h"
#include "frmInsertGoogle.h"
#include "modRavenmarkLinks.h"

namespace {

// Carries one tag name in lower case and one in capitals; a dialog given this text opens on step
// 0, the choice between removal and tagging anew.
const QString kTagged =
    QStringLiteral("<body><a href=\"http://a.com/?utm_source=Velmora&UTM_CAMPAIGN=x\">a</a></body>");

// Reads the stored setting back, so a test sees what a closed dialog left behind: "1" once the
// warning is dismissed for good, empty while it is still due.
QString warningSetting()
{
    return Module1::GetSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Messages"),
        QStringLiteral("DontShowGAWarning"));
}

// Asks for the widget's own hidden flag, not isVisible(), which is also false whenever a parent is
// hidden. A control on a hidden panel can therefore still count as shown, so the panels are
// checked separately.
bool shown(QWidget* w)
{
    return !w->isHidden();
}

// The settings outlive each dialog and each test, so SetUp puts language, tracking addresses and
// warning back to a known state before every test.
class InsertGoogleDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests compare English wording, such as the window title, so the language is fixed
        // here.
        Languages::setBuiltInLanguagePath(
            QStringLiteral(VELMORA_BINARY_DIR "/share/velmora2/languages/English"));
        Languages::setCurrentLanguagePath(QString());
        Messages::unloadTables();
        TrackingTest::setScript(QString::fromLatin1(TrackingTest::kScript));
        TrackingTest::setServiceSite(QString::fromLatin1(TrackingTest::kSite));
        // With the warning due, a dialog opens on picWarning instead of its first step; tests that
        // want it turn it on themselves.
        setWarning(false);
    }
    // The stored value says "don't show", so it runs opposite to the argument: true stores an
    // empty value, false stores "1".
    static void setWarning(bool on)
    {
        Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Messages"),
            QStringLiteral("DontShowGAWarning"), on ? QString() : QStringLiteral("1"));
    }
    // Wraps fixed HTML as the reader the dialog's constructor takes. The text is captured by
    // value, so the reader stays valid after the argument is gone.
    static std::function<QString()> doc(const QString& html)
    {
        return [html] { return html; };
    }
};

TEST_F(InsertGoogleDialog, AnUntaggedMessageOpensOnTheValuesWithOkOnlyForThreeValues)
{
    // Counts calls of the reader: opening the dialog must fetch the document exactly once.
    int reads = 0;
    frmInsertGoogle d([&reads] {
        ++reads;
        return QStringLiteral("<body><a href=\"http://a.com/\">a</a></body>");
    });
    d.show();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Insert Google Analytics code"));
    EXPECT_EQ(d.CurrentStep(), 4);
    EXPECT_TRUE(shown(d.picStep(4)));
    EXPECT_FALSE(shown(d.picStep(0)));
    EXPECT_TRUE(shown(d.cmdOK()));
    EXPECT_FALSE(shown(d.cmdAnnulla()));
    EXPECT_FALSE(shown(d.cmdAvanti()));
    // The campaign field comes filled in, so only fields 4 and 5 keep OK disabled at first.
    EXPECT_EQ(d.txtGoogle(6)->text(), Release2::MessaggioRel2(148));
    EXPECT_FALSE(d.txtGoogle(6)->text().isEmpty());
    EXPECT_FALSE(d.cmdOK()->isEnabled());
    // Blanks alone are no value: with "   ", "banner" and the preset campaign all three fields
    // hold text, yet OK stays disabled.
    QTest::keyClicks(d.txtGoogle(4), QStringLiteral("   "));
    QTest::keyClicks(d.txtGoogle(5), QStringLiteral("banner"));
    EXPECT_FALSE(d.cmdOK()->isEnabled());
    d.txtGoogle(4)->clear();
    QTest::keyClicks(d.txtGoogle(4), QStringLiteral(" spring "));
    EXPECT_TRUE(d.cmdOK()->isEnabled());
    // The preset campaign is required like the other two; emptying it disables OK again.
    d.txtGoogle(6)->clear();
    EXPECT_FALSE(d.cmdOK()->isEnabled());
    QTest::keyClicks(d.txtGoogle(6), QStringLiteral("May"));
    QTest::mouseClick(d.cmdOK(), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // Tag carries the dialog's answer: "###ADD###" to tag, "###DEL###" to remove, empty when there
    // is nothing to do.
    EXPECT_EQ(d.Tag(), QStringLiteral("###ADD###"));
    EXPECT_EQ(d.txtGoogle(4)->text(), QStringLiteral(" spring "));  // as typed
}

TEST_F(InsertGoogleDialog, ATaggedMessageOffersRemovalOrTaggingAnew)
{
    {
        frmInsertGoogle d(doc(kTagged));
        d.show();
        EXPECT_EQ(d.CurrentStep(), 0);
        EXPECT_TRUE(shown(d.picStep(0)));
        // Removal is preselected, so a single click on OK is enough to answer "###DEL###".
        EXPECT_TRUE(d.optOperation(0)->isChecked());
        EXPECT_TRUE(shown(d.cmdOK()));
        EXPECT_TRUE(d.cmdOK()->isEnabled());
        EXPECT_FALSE(shown(d.cmdAvanti()));
        QTest::mouseClick(d.cmdOK(), Qt::LeftButton);
        EXPECT_EQ(d.Tag(), QStringLiteral("###DEL###"));
    }
    {
        frmInsertGoogle d(doc(kTagged));
        d.show();
        // Showing a dialog that is already up must not disturb the choice or the steps after it.
        d.show();
        QTest::mouseClick(d.optOperation(1), Qt::LeftButton);
        EXPECT_TRUE(d.optOperation(1)->isChecked());
        EXPECT_FALSE(d.optOperation(0)->isChecked());
        // Tagging anew still needs its values, so Next takes the place of OK until step 4.
        EXPECT_FALSE(shown(d.cmdOK()));
        EXPECT_TRUE(shown(d.cmdAvanti()));
        EXPECT_TRUE(shown(d.cmdAnnulla()));
        QTest::mouseClick(d.cmdAvanti(), Qt::LeftButton);
        EXPECT_EQ(d.CurrentStep(), 4);
        EXPECT_TRUE(shown(d.picStep(4)));
        EXPECT_FALSE(shown(d.picStep(0)));
        // Two fields are enough here, because the campaign is filled in on this route as well.
        QTest::keyClicks(d.txtGoogle(4), QStringLiteral("t"));
        QTest::keyClicks(d.txtGoogle(5), QStringLiteral("c"));
        ASSERT_TRUE(d.cmdOK()->isEnabled());
        QTest::mouseClick(d.cmdOK(), Qt::LeftButton);
        EXPECT_EQ(d.Tag(), QStringLiteral("###ADD###"));
    }
}

TEST_F(InsertGoogleDialog, ATrackedMessageOnlyTellsWhyAndEndsWithoutAResult)
{
    // Built with the program's own link tracking, so the dialog is tested on the form that code
    // really writes.
    const QString tracked = modRavenmark::InsertTrackLinks(
        QStringLiteral("<body><a href=\"http://a.com/\">a</a></body>"), QStringLiteral("CODE1"), false);
    // The second text is both tracked and tagged. Tracking wins: the conflict panel shows and step
    // 0, with its removal, is not offered.
    for (const QString& html : {tracked, tracked + kTagged}) {
        frmInsertGoogle d(doc(html));
        d.show();
        EXPECT_TRUE(shown(d.picRavenmark()));
        EXPECT_FALSE(shown(d.picStep(0)));
        EXPECT_FALSE(shown(d.picStep(4)));
        EXPECT_FALSE(shown(d.cmdOK()));
        EXPECT_TRUE(shown(d.cmdAnnulla()));
        EXPECT_FALSE(d.cmdAvanti()->isEnabled());
        QTest::mouseClick(d.cmdAnnulla(), Qt::LeftButton);
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_EQ(d.Tag(), QString());
    }
    // After the warning the conflict offers OK, which ends without a result as well.
    setWarning(true);
    frmInsertGoogle d(doc(tracked));
    d.show();
    EXPECT_TRUE(shown(d.picWarning()));
    QTest::mouseClick(d.cmdAvanti(), Qt::LeftButton);
    EXPECT_FALSE(shown(d.picWarning()));
    EXPECT_TRUE(shown(d.cmdOK()));
    EXPECT_FALSE(shown(d.cmdAvanti()));
    QTest::mouseClick(d.cmdOK(), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // Accepted does not by itself mean there is work to do; here only the empty Tag tells the
    // caller to leave the message alone.
    EXPECT_EQ(d.Tag(), QString());
}

TEST_F(InsertGoogleDialog, TheWarningComesBackUntilDismissedWithTheBoxTicked)
{
    setWarning(true);
    {
        frmInsertGoogle d(doc(kTagged));
        d.show();
        EXPECT_TRUE(shown(d.picWarning()));
        EXPECT_TRUE(shown(d.cmdAnnulla()));
        EXPECT_FALSE(shown(d.cmdOK()));
        EXPECT_TRUE(d.cmdAvanti()->isEnabled());
        // Ticking the box stores nothing by itself; the setting is written when the warning is
        // left through Next.
        d.chkNoShow()->setChecked(true);
        QTest::mouseClick(d.cmdAnnulla(), Qt::LeftButton);
        EXPECT_EQ(d.Tag(), QString());
    }
    EXPECT_EQ(warningSetting(), QString());  // ticked, then cancelled: nothing stored
    {
        frmInsertGoogle d(doc(kTagged));
        d.show();
        ASSERT_TRUE(shown(d.picWarning()));
        QTest::mouseClick(d.cmdAvanti(), Qt::LeftButton);
        // Step 0 again offers OK for removal, where Cancel stood.
        EXPECT_FALSE(shown(d.picWarning()));
        EXPECT_TRUE(shown(d.cmdOK()));
        EXPECT_TRUE(d.optOperation(0)->isChecked());
    }
    // Next without the tick passes the warning for this dialog only, so the next one shows it
    // again.
    EXPECT_EQ(warningSetting(), QString());
    {
        frmInsertGoogle d(doc(QString()));
        d.show();
        ASSERT_TRUE(shown(d.picWarning()));
        d.chkNoShow()->setChecked(true);
        QTest::mouseClick(d.cmdAvanti(), Qt::LeftButton);
        EXPECT_TRUE(shown(d.picStep(4)));
        EXPECT_TRUE(shown(d.cmdOK()));
        EXPECT_FALSE(shown(d.cmdAnnulla()));
        // OK is visible on the values step but disabled, since fields 4 and 5 are still empty.
        EXPECT_FALSE(d.cmdOK()->isEnabled());
    }
    EXPECT_EQ(warningSetting(), QStringLiteral("1"));
    // A new dialog is needed to see that the stored "1" is read on opening.
    frmInsertGoogle d(doc(QString()));
    d.show();
    EXPECT_FALSE(shown(d.picWarning()));
}

TEST_F(InsertGoogleDialog, SharedTextsSpeakOfTheAnalyticsServiceButTheConflictKeepsTheTrackingName)
{
    frmInsertGoogle d(doc(kTagged));
    d.show();
    const QString option = d.optOperation(0)->text();
    EXPECT_FALSE(option.startsWith(QLatin1Char('#')));
    EXPECT_TRUE(option.contains(QStringLiteral("Google Analytics"))) << option.toStdString();
    EXPECT_FALSE(option.contains(QStringLiteral("Ravenmark")));
    // Counting the labels keeps the loop from passing unnoticed when the panel has none.
    int conflictLabels = 0;
    for (QLabel* l : d.picRavenmark()->findChildren<QLabel*>()) {
        ++conflictLabels;
        EXPECT_TRUE(l->text().contains(QStringLiteral("Ravenmark"))) << l->text().toStdString();
    }
    EXPECT_EQ(conflictLabels, 2);
}

TEST_F(InsertGoogleDialog, TheHeaderOpensTheAccountPage)
{
    // Must exist before the click, so that the https address lands in its list.
    UrlCatcher catcher(QStringLiteral("https"));
    frmInsertGoogle d(doc(QString()));
    d.show();
    QTest::mouseClick(d.cmdRavenmark(), Qt::LeftButton);
    // Stops the test here if nothing was caught, because first() must not be called on an empty
    // list.
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.first().path(), QStringLiteral("/analytics/settings/"));
    EXPECT_EQ(catcher.urls.first().query(), QStringLiteral("et=reset"));
    // Opening the page leaves the dialog on the step it was on.
    EXPECT_TRUE(shown(d.picStep(4)));
}

}  // namespace
