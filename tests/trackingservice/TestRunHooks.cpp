// The run hooks against a fake service: whether a message may be sent, and the sent count's
// report with the stored account, the login dialog, Retry and the unattended run.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "MailMessage.h"
#include "RavenmarkAccount.h"
#include "RavenmarkRunTracking.h"
#include "ScriptedDialogs.h"
#include "ServiceFixture.h"
#include "TrackingServiceTexts.h"
#include "frmLoginTracking.h"

using namespace TrackingTest;

namespace {

// The code lookup of the message (its own part of the program), fixed here.
class FixedCode : public NoTracking
{
public:
    // Empty stands for a message without a mailing code. The tracking object holds a pointer to
    // this lookup, so a test can change the code between calls.
    QString code;
    QString GetMessageMailingCode(const MailMessage&) override { return code; }
};

// googletest builds a new fixture object for each test, so codes and log start empty every time.
class RunHooksTest : public ServiceTest
{
protected:
    // The two parts are separate arguments so that a test can put an address in just one of them.
    MailMessage message(const QString& html, const QString& text)
    {
        MailMessage m;
        m.setBodyText(html);
        m.setAltBodyText(text);
        return m;
    }
    FixedCode codes;
    QStringList log;
    // The returned function holds this fixture's pointer and appends to log, so it must not
    // outlive the test.
    RunTracking::RunLog logger()
    {
        return [this](const QString& l) { log << l; };
    }
};

// Answers the Retry box by putting the service right first.
class MendingDialogs : public ScriptedDialogs
{
public:
    // May stay unset; the check in message() keeps an empty function from being called, which
    // would throw.
    std::function<void()> beforeAnswer;
    QMessageBox::StandardButton message(QWidget* w, const Message& msg) override
    {
        if (beforeAnswer && msg.buttons.testFlag(QMessageBox::Retry))
            beforeAnswer();
        // The base class records the box and hands out the queued button. The hook has to run
        // before that, because the caller sends again as soon as Retry is returned.
        return ScriptedDialogs::message(w, msg);
    }
};

}  // namespace

TEST_F(RunHooksTest, RetiredOrBrokenAddressesAreRefusedWithoutAskingTheService)
{
    // With a code set, the service would normally be asked, so the empty request list at the end
    // shows that the address check comes first and ends the matter.
    codes.code = QStringLiteral("CODE123456");
    RavenmarkRunTracking tracking(&codes);
    const QString oldLink =
        QStringLiteral("HTTP://WWW.RAVENMARK.EXAMPLE/APP/APP.PHP?P=/DEFAULT/TRACKER/INDEX/M/X1/r/x");
    // The link is almost all in capitals and stands in the alternative text only, so both parts
    // are searched, and without regard to case.
    EXPECT_EQ(tracking.AuthorizeMailing(message(QStringLiteral("<p>plain</p>"), oldLink)),
        RavenmarkRunTracking::oldUrlsReason());
    // The retired form is looked for first.
    EXPECT_EQ(tracking.AuthorizeMailing(message(QStringLiteral("%tollimarurl?hop=x"), oldLink)),
        RavenmarkRunTracking::oldUrlsReason());
    // No retired link in either part this time, so the other reason comes back.
    EXPECT_EQ(
        tracking.AuthorizeMailing(message(QStringLiteral("<a href=\"%TollimarUrl?hop=A\">"), QString())),
        RavenmarkRunTracking::badUrlsReason());
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(RunHooksTest, AuthorisationAsksTheServiceOnlyForATrackedMessage)
{
    RavenmarkRunTracking tracking(&codes);
    // An empty reason means the mailing may go out. Here it comes back without any request, as the
    // message has no code.
    EXPECT_EQ(tracking.AuthorizeMailing(message(QStringLiteral("<p>x</p>"), QString()), logger()), QString());
    EXPECT_TRUE(server->requests().isEmpty());

    codes.code = QStringLiteral("AB12");
    // A positive code refuses, and the trimmed second field is the reason; "7" has none, so a
    // ready-made text built around the code stands in. Zero and negative codes let the mailing
    // through, unlike the login check, where "0" fails.
    struct Case
    {
        QByteArray answer;
        QString reason;
    } cases[] = {
        {"5\rNot allowed", QStringLiteral("Not allowed")},
        {"12\r  Over quota  \r", QStringLiteral("Over quota")},
        {"7", TrackingServiceTexts::text(TrackingServiceTexts::RefusedNoReason, QStringLiteral("7"))},
        {"00", QString()},
        {"0\rwhatever", QString()},
        {"-3\rwhatever", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        answer(QStringLiteral("verifymailing.php"), c.answer);
        EXPECT_EQ(
            tracking.AuthorizeMailing(message(QStringLiteral("<p>x</p>"), QString()), logger()), c.reason);
    }
    const auto reqs = requestsTo(QStringLiteral("/api/verifymailing.php"));
    // One request per case: the verdict for AB12 is asked for anew each time, not remembered.
    ASSERT_EQ(reqs.size(), int(std::size(cases)));
    EXPECT_EQ(reqs[0].body, QByteArray("m=AB12"));
    // A refusal goes back to the caller as the return value and leaves no line in the run log.
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(RunHooksTest, UnreachableServiceAllowsTheMailingAndSaysSoInTheRunLog)
{
    codes.code = QStringLiteral("AB12");
    RavenmarkRunTracking tracking(&codes);
    // The redirect scripts live on this server too, so neither the address lookup nor the request
    // itself can succeed.
    server->stop();
    EXPECT_EQ(tracking.AuthorizeMailing(message(QStringLiteral("<p>x</p>"), QString()), logger()), QString());
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0], TrackingServiceTexts::text(TrackingServiceTexts::AuthorizeUnreachable));
}

TEST_F(RunHooksTest, StoredAccountReportsTheCountOnceWithoutAnyBox)
{
    // The blanks in the password must survive storing; they reappear as %20 in the report below.
    RavenmarkAccount::store(QStringLiteral("jo"), QStringLiteral(" p w "));
    answer(QStringLiteral("listmailings.php"), "00\r0");
    answer(QStringLiteral("updatemailingsize.php"), "00");
    ScriptedDialogs dialogs;
    RavenmarkRunTracking tracking;
    // The last argument allows questions to the user; the unattended test passes false.
    tracking.UpdateSent(QStringLiteral("CODE9"), 3, true);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.windows.isEmpty());
    // The stored account is first checked against the mailings list, and only then is the count
    // reported.
    ASSERT_EQ(requestsTo(QStringLiteral("/api/listmailings.php")).size(), 1);
    const auto reqs = requestsTo(QStringLiteral("/api/updatemailingsize.php"));
    ASSERT_EQ(reqs.size(), 1);
    EXPECT_EQ(reqs[0].body, QByteArray("l=jo&p=%20p%20w%20&m=CODE9&s=3"));
}

TEST_F(RunHooksTest, NoStoredAccountAsksAndCancelEndsWithTheInformationBox)
{
    answer(QStringLiteral("updatemailingsize.php"), "00");
    ScriptedDialogs dialogs;
    // Stands in for showing the window. The cast is valid only while frmLoginTracking is the sole
    // window opened, which the check of dialogs.windows confirms.
    dialogs.onWindow = [](QDialog& w) {
        static_cast<frmLoginTracking&>(w).cmdAnnulla()->click();
        return int(QDialog::Rejected);
    };
    RavenmarkRunTracking tracking;
    // A count of 0 is not skipped: the login is still asked for.
    tracking.UpdateSent(QStringLiteral("CODE9"), 0, true);
    EXPECT_EQ(dialogs.windows, QStringList{QStringLiteral("frmLoginTracking")});
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, RavenmarkRunTracking::ManualUpdateBox);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Please update Ravenmark mailing size manually"));
    EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Information);
    EXPECT_TRUE(requestsTo(QStringLiteral("/api/updatemailingsize.php")).isEmpty());
}

TEST_F(RunHooksTest, RefusedStoredAccountLetsTheUserLogInAndTheReportUsesThatLogin)
{
    RavenmarkAccount::store(QStringLiteral("old"), QStringLiteral("stale"));
    answer(QStringLiteral("listmailings.php"), "3\rWrong password");
    answer(QStringLiteral("updatemailingsize.php"), "00");
    ScriptedDialogs dialogs;
    dialogs.onWindow = [this](QDialog& w) {
        auto& login = static_cast<frmLoginTracking&>(w);
        login.txtPassword()->setText(QStringLiteral("fresh"));
        // The service must accept logins before OK is clicked, or the dialog's own check would
        // meet the refusal meant for the stored account.
        answer(QStringLiteral("listmailings.php"), "00\r0");
        login.cmdOK()->click();
        // Returns what the dialog itself decided, so a login it didn't accept would not pass as
        // accepted.
        return login.result();
    };
    RavenmarkRunTracking tracking;
    tracking.UpdateSent(QStringLiteral("C1"), 12, true);
    // The refusal of the stored account shows no box of its own; the login dialog simply opens.
    EXPECT_TRUE(dialogs.messages.isEmpty());
    const auto reqs = requestsTo(QStringLiteral("/api/updatemailingsize.php"));
    ASSERT_EQ(reqs.size(), 1);
    // The user name was never typed: "old" was already filled in from the stored account.
    EXPECT_EQ(reqs[0].body, QByteArray("l=old&p=fresh&m=C1&s=12"));
    // The box was ticked (a stored login came up): the accepted login is kept.
    EXPECT_EQ(RavenmarkAccount::stored().password, QStringLiteral("fresh"));
}

TEST_F(RunHooksTest, FailedReportIsRetriedWithTheIdenticalRequest)
{
    RavenmarkAccount::store(QStringLiteral("jo"), QStringLiteral("pw"));
    answer(QStringLiteral("listmailings.php"), "00\r0");
    // An empty body with status 503 carries no code, hence the generic text in the box.
    answer(QStringLiteral("updatemailingsize.php"), "", 503);
    MendingDialogs dialogs;
    dialogs.buttons.enqueue(QMessageBox::Retry);
    dialogs.beforeAnswer = [this] { answer(QStringLiteral("updatemailingsize.php"), "00"); };
    RavenmarkRunTracking tracking;
    tracking.UpdateSent(QStringLiteral("C1"), 40, true);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, modRavenmark::GenericErrorText());
    const auto reqs = requestsTo(QStringLiteral("/api/updatemailingsize.php"));
    ASSERT_EQ(reqs.size(), 2);
    // The retry repeats login, code and count unchanged.
    EXPECT_EQ(reqs[0].body, reqs[1].body);
}

TEST_F(RunHooksTest, UnattendedRunNeverAsksAndLogsTheFailure)
{
    ScriptedDialogs dialogs;
    QStringList balloons;
    RavenmarkRunTracking tracking;
    tracking.setBalloon([&](const QString& t) { balloons << t; });
    tracking.UpdateSent(QStringLiteral("C1"), 5, false, logger());
    EXPECT_TRUE(dialogs.windows.isEmpty());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    ASSERT_EQ(log.size(), 1);
    // The log line nests two texts: the reason, no stored account, is inserted into the message
    // that the count was not reported.
    EXPECT_EQ(log[0],
        TrackingServiceTexts::text(TrackingServiceTexts::SentNotReported,
            TrackingServiceTexts::text(TrackingServiceTexts::NoStoredAccount)));
    // The balloon gets the same wording as the run log.
    EXPECT_EQ(balloons, log);

    // With an account the report is made silently; the service's refusal is logged.
    log.clear();
    RavenmarkAccount::store(QStringLiteral("jo"), QStringLiteral("pw"));
    answer(QStringLiteral("listmailings.php"), "00\r0");
    answer(QStringLiteral("updatemailingsize.php"), "9\rMailing closed");
    tracking.UpdateSent(QStringLiteral("C1"), 5, false, logger());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].endsWith(QStringLiteral("Mailing closed")));
    // With nobody there to press Retry, a refused report is sent once and not repeated.
    EXPECT_EQ(requestsTo(QStringLiteral("/api/updatemailingsize.php")).size(), 1);
}
