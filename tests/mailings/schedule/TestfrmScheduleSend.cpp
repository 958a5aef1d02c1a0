// The schedule dialog over the real send page: "Send later" opens it, the title and the date
// are chosen in it (the picker driven like a user), and OK stores the row and its message copy
// or, when any step fails, says why and leaves nothing behind.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "CalendarCells.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "PlaceholderPage.h"
#include "ScheduleDates.h"
#include "ScheduleTestSupport.h"
#include "ScheduleTexts.h"
#include "ScriptedDialogs.h"
#include "Typing.h"
#include "SecretBox.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "TimeUpDown.h"
#include "ShellHooks.h"
#include "frmAlertSchedule.h"
#include "frmChooseDateTime.h"
#include "frmInvia_mdi.h"
#include "frmScheduleSend.h"

using namespace ScheduleTest;

namespace {

// The merge marks stay unfilled, the line ends are CRLF and the last line holds two-byte UTF-8
// letters (C3 A9), so a byte comparison with the stored copy shows a merge, a newline conversion
// or a re-encoding.
const QByteArray kMessage =
    "To: #name#\r\nSubject: Hi #name#\r\nMIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n\r\nDear #name#,\r\n\xc3\xa9t\xc3\xa9\r\n";

// Fixture with a data folder holding one list, an open schedule database and a send page already
// filled in. A test either clicks "Send later" on the page, after setting the scheduleSend hook,
// or builds the dialog with dialog() and clicks in it directly. Windows that open on the way are
// answered by the scripts that playWindows() connects: pick() sets the picker's, and the tests
// assign dialogScript and alertScript themselves. The scripts are looked up when a window opens,
// so they can be set before or after playWindows().
class ScheduleSendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useBuiltInLanguage();
        Module1::SaveSettingX(Module1::AppName, "Main", "SuggestedSettings", "-1");
        Module1::SaveSettingX(Module1::AppName, "Messages", "99", "1");
        folder = makeDataFolder();
        SecretBox::setDataFolderKeyFile(folder + QStringLiteral("/data/secret.key"));
        list = vdb::Database::open(Store::listDbPath(folder));
        // The list has no code, so the row stored later must show an empty list code beside the
        // name.
        list->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('News', NULL)"));
        listId = list->lastInsertId();
        schedule = openSchedule(folder);
        // A global, set before the page is activated; TearDown clears it so that it does not carry
        // over into the next test.
        CurrentPageName = QStringLiteral("frmInvia_mdi");
        SynchroListsFlag = false;
        page = std::make_unique<frmInvia_mdi>(nullptr, list.get());
        page->resize(729, 900);
        page->PageActivated();
        // The user fills in the send page in front of them.
        page->show();
        // A fatal failure here ends SetUp; googletest then skips the test body but still runs
        // TearDown. schedulePage is still null at that point, and deleting null does nothing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
        Typing::type(page->txtSMTP(SmtpBox::Server), QStringLiteral("smtp.example.test"));
        Typing::click(page->chkAuth());
        Typing::type(page->txtSMTP(SmtpBox::UserName), QStringLiteral("tester"));
        Typing::type(page->txtSMTP(SmtpBox::Password), QStringLiteral("s3cret pass"));
        Typing::type(page->cboMittente(), QStringLiteral("news@example.com"));
        // Confirms that the typed keys arrived, so that a lost key is reported here and not as a
        // puzzling difference in the stored settings.
        EXPECT_EQ(page->txtSMTP(SmtpBox::Server)->text(), QStringLiteral("smtp.example.test"));
        EXPECT_EQ(page->txtSMTP(SmtpBox::UserName)->text(), QStringLiteral("tester"));
        EXPECT_EQ(page->txtSMTP(SmtpBox::Password)->text(), QStringLiteral("s3cret pass"));
        EXPECT_EQ(page->cboMittente()->currentText(), QStringLiteral("news@example.com"));
        composed = TestEnvironment::newFolder(QStringLiteral("work")) + QStringLiteral("/~tmp.eml");
        QFile f(composed);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(kMessage) == kMessage.size());
        f.close();
        // The composer hooks outlive the fixture and this one captures it, so TearDown must reset
        // them. The path is read when the hook is called, not now.
        frmScheduleSend::composer().messagePath = [this] { return composed; };
        frmScheduleSend::composer().subject = [] { return QStringLiteral("Hi #name#"); };
        // Stands in the registry under the schedule page's name and counts the refreshes it is
        // asked for.
        schedulePage = new PlaceholderPage(
            QStringLiteral("frmSchedule_mdi"), QStringLiteral(":41"), QStringLiteral("5200"));
        PageRegistry::instance().add(schedulePage);
    }
    void TearDown() override
    {
        // Out of the registry before it is deleted, so that the registry is not left with a
        // dangling pointer.
        PageRegistry::instance().remove(QStringLiteral("frmSchedule_mdi"));
        delete schedulePage;
        frmScheduleSend::composer() = {};
        frmInvia_mdi::windows() = {};
        // The alert test's hook refers to a local variable of that test, which is gone by now.
        ShellHooks::hooks().schedulerOn = nullptr;
        // The page was given a raw pointer to the list database, so it goes while that database is
        // still open.
        page.reset();
        CurrentPageName.clear();
    }

    // Plays the user in the picker: pages `months` forward, clicks `day`, sets the hour and the
    // minute with the arrows, then OK; or Park or Cancel.
    enum class PickerEnd { OK, Park, Cancel };
    // Opens nothing itself: it records a script that runs when a picker opens and stays in force
    // until the next pick(). Months count from the month the picker starts at, so pick(12, 6, 10,
    // 30) from a picker opening in May 2030 gives 6 May 2031 at 10:30.
    void pick(int months, int day, int hour, int minute, PickerEnd end = PickerEnd::OK)
    {
        // The arguments are captured by value because pick() has returned long before the picker
        // opens.
        pickerScript = [=, this](frmChooseDateTime& p) {
            // Taken before the first click, so this is the date and time the picker opened with;
            // the tests read from it where a reopened picker starts.
            pickerPresets.append(
                QDateTime(QDate(p.SelYear(), p.SelMonth(), p.SelDay()), QTime(p.SelHour(), p.SelMinute())));
            for (int i = 0; i < months; ++i) {
                Typing::click(p.cmdMoveMonth(1));
            }
            for (int k = 0; k < CalendarCellCount; ++k) {
                // Day labels have two digits: arg() with width 2 and fill '0' turns 6 into "06".
                if (p.cmdDay(k)->text() == QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0'))) {
                    Typing::click(p.cmdDay(k));
                }
            }
            EXPECT_EQ(p.SelDay(), day);
            // At most once round the clock: an arrow that does not move the value ends the test.
            for (int i = 0; i < 24 && p.SelHour() != hour && Typing::click(p.udTime(0)->upButton()); ++i) { }
            EXPECT_EQ(p.SelHour(), hour);
            // Sixty clicks are the limit, one for each minute of the hour; the loop also ends when
            // the value is reached or a click reports failure.
            for (int i = 0; i < 60 && p.SelMinute() != minute && Typing::click(p.udTime(1)->upButton());
                 ++i) { }
            // A mismatch is reported but does not stop the script, so the picker is still closed
            // by the button below.
            EXPECT_EQ(p.SelMinute(), minute);
            // Park and Cancel come after the day and the time have been set too, so a test using
            // them also shows that those values are dropped.
            switch (end) {
            case PickerEnd::OK:
                Typing::click(p.cmdOK());
                break;
            case PickerEnd::Park:
                Typing::click(p.cmdPark());
                break;
            case PickerEnd::Cancel:
                Typing::click(p.cmdAnnulla());
                break;
            }
            return p.result();
        };
    }
    // Answers the program's windows: the picker by the script above, the schedule dialog by
    // `dialogScript`.
    void playWindows()
    {
        // The returned number is the answer the window gives its caller. A window without a script
        // counts as cancelled. Calls can nest: a dialog script that clicks the date button brings
        // the picker through here while the dialog's own call is still running.
        dialogs.onWindow = [this](QDialog& w) {
            if (auto* p = dynamic_cast<frmChooseDateTime*>(&w)) {
                return pickerScript ? pickerScript(*p) : int(QDialog::Rejected);
            }
            if (auto* d = dynamic_cast<frmScheduleSend*>(&w)) {
                return dialogScript ? dialogScript(*d) : int(QDialog::Rejected);
            }
            if (auto* a = dynamic_cast<frmAlertSchedule*>(&w)) {
                // Noted before the script is looked up, so an alert that nobody answers is counted
                // as well.
                alertNumbers << a->messageNumber();
                return alertScript ? alertScript(*a) : int(QDialog::Rejected);
            }
            return int(QDialog::Rejected);
        };
    }
    int rows() { return schedule->scalar(QStringLiteral("SELECT COUNT(*) FROM schedule_mailings")).toInt(); }
    QStringList scheduleFiles()
    {
        // Folders are listed too, because one test puts a folder where the copied message should
        // go.
        QStringList names = QDir(folder + QStringLiteral("/schedule"))
                                .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        // Matching by prefix also drops the side files SQLite keeps next to the database, such as
        // a journal.
        names.removeIf([](const QString& n) { return n.startsWith(QLatin1String("schedule.db")); });
        return names;
    }
    // Returned as a fresh temporary, which C++17 builds directly in the caller's variable; a
    // QDialog can be neither copied nor moved.
    frmScheduleSend dialog() { return frmScheduleSend(frmScheduleSend::fromSendPage(page.get())); }
    // The schedule dialog up in front of the user.
    static void showUp(frmScheduleSend& d)
    {
        // Shown without a modal loop, so the test goes on, clicks for itself and reads result()
        // and Tag() afterwards.
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
    }

    ScriptedDialogs dialogs;
    QString folder;
    std::unique_ptr<vdb::Database> list;
    std::unique_ptr<vdb::Database> schedule;
    qint64 listId = 0;
    std::unique_ptr<frmInvia_mdi> page;
    QString composed;
    PlaceholderPage* schedulePage = nullptr;
    std::function<int(frmChooseDateTime&)> pickerScript;
    std::function<int(frmScheduleSend&)> dialogScript;
    std::function<int(frmAlertSchedule&)> alertScript;
    QList<int> alertNumbers;
    QList<QDateTime> pickerPresets;
};

TEST_F(ScheduleSendTest, SendLaterStoresTheRowTheSnapshotAndAByteCopyOfTheMessage)
{
    // Connects the page's button to the dialog; without this hook the click below would not reach
    // scheduleFrom(). TearDown clears it.
    frmInvia_mdi::windows().scheduleSend = [](frmInvia_mdi* p) { return frmScheduleSend::scheduleFrom(p); };
    const int year = QDate::currentDate().year() + 1;
    // Twelve months forward lands in the same month of next year, which is how the expected dates
    // here are worked out.
    pick(12, 6, 10, 30);
    // Capturing by reference is fine here: the script runs inside the click on "Send later", while
    // the locals still exist.
    dialogScript = [&](frmScheduleSend& d) {
        // The user clicks into the title and types it, key by key.
        QTest::mouseClick(d.txtTitle(), Qt::LeftButton);
        Typing::type(d.txtTitle(), QStringLiteral("Spring issue"));
        EXPECT_EQ(d.txtTitle()->text(), QStringLiteral("Spring issue"));
        Typing::click(d.cmdChooseDate());
        EXPECT_EQ(d.txtDate()->text(),
            ScheduleDates::generalDateText(
                QDateTime(QDate(year, QDate::currentDate().month(), 6), QTime(10, 30))));
        EXPECT_TRUE(d.picParking()->isHidden());
        Typing::click(d.cmdOK());
        return d.result();
    };
    playWindows();
    Typing::click(page->cmdSendLater());

    // Fatal, because the query for the ID and the checks after it need exactly one row.
    ASSERT_EQ(rows(), 1);
    const qint64 id = schedule->scalar(QStringLiteral("SELECT ID FROM schedule_mailings")).toLongLong();
    const QDateTime due(QDate(year, QDate::currentDate().month(), 6), QTime(10, 30));
    EXPECT_EQ(field(*schedule, id, "mailingtitle").toString(), QStringLiteral("Spring issue"));
    // Two titles are stored: mailingtitle is what the user typed, while title is the message's
    // subject with its merge mark unfilled.
    EXPECT_EQ(field(*schedule, id, "title").toString(), QStringLiteral("Hi #name#"));
    EXPECT_EQ(field(*schedule, id, "date").toString(), ScheduleDates::storedText(due));
    EXPECT_EQ(field(*schedule, id, "listID").toLongLong(), listId);
    EXPECT_EQ(field(*schedule, id, "listcode").toString(), QString());
    EXPECT_EQ(field(*schedule, id, "listname").toString(), QStringLiteral("News"));
    EXPECT_EQ(field(*schedule, id, "started").toInt(), 0);
    EXPECT_EQ(field(*schedule, id, "enabled").toInt(), 1);
    EXPECT_EQ(field(*schedule, id, "failed").toInt(), 0);

    const QString snap = field(*schedule, id, "sendsettings").toString();
    // The settings are lines of name, index and value. The leading newline ties a match to the
    // start of a line, and the one added in front of the text lets the first line match too. A
    // closing \r pins the whole value; entries without it check just that the line is there.
    for (const char* line :
        {"\ntxtSMTP 0 news@example.com\r", "\ntxtSMTP 12 ", "\ntxtSMTP 14 ", "\nchkUseRelay -1 1\r",
            "\ntxtXmailer -1 ", "\ntxtSMTP 1 smtp.example.test\r", "\noptRelay 0 -1\r"}) {
        EXPECT_TRUE((QStringLiteral("\n") + snap).contains(QLatin1String(line))) << line << "\n"
                                                                                 << snap.toStdString();
    }
    // The chosen list is kept in the row's own columns, checked above, and not among the settings.
    EXPECT_FALSE(snap.contains(QStringLiteral("cboList")));
    EXPECT_FALSE(snap.contains(QStringLiteral("s3cret pass"))) << "the password is kept protected";
    EXPECT_TRUE(snap.contains(QStringLiteral("\r\ntxtSMTP 3 enc1:")));
    // These fields are hidden on the page. isHidden() tells whether a widget itself was hidden,
    // whatever the state of its parents.
    for (QWidget* w : {static_cast<QWidget*>(page->txtSMTP(SmtpBox::Sender)),
             static_cast<QWidget*>(page->txtSMTP(SmtpBox::SenderName)),
             static_cast<QWidget*>(page->txtSMTP(SmtpBox::ReplyTo)),
             static_cast<QWidget*>(page->chkUseRelay()), static_cast<QWidget*>(page->txtXmailer())}) {
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    }

    // The copy is named after the row's ID, which ties the file to its row.
    QFile copy(folder + QStringLiteral("/schedule/%1.eml").arg(id));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), kMessage);

    // The send page confirmed it with the list and the date, and the schedule page was refreshed.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
        Release2::MessaggioRel2(47)
            .replace(QStringLiteral("%1"), QStringLiteral("News"))
            .replace(QStringLiteral("%2"), ScheduleDates::generalDateText(due)));
    // The windows in the order they opened. No alert follows, since this test sets no
    // afterScheduleSend hook.
    EXPECT_EQ(dialogs.windows,
        (QStringList{QStringLiteral("frmScheduleSend"), QStringLiteral("frmChooseDateTime")}));
    EXPECT_EQ(schedulePage->refreshCount(), 1);
}

TEST_F(ScheduleSendTest, OkWithoutADateShowsMessage43AndWritesNothing)
{
    frmScheduleSend d = dialog();
    showUp(d);
    Typing::type(d.txtTitle(), QStringLiteral("x"));
    EXPECT_EQ(d.txtTitle()->text(), QStringLiteral("x"));
    // playWindows() is not called in this test: OK has to be refused with a message before another
    // window is needed.
    Typing::click(d.cmdOK());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, Store::rel2Number(43));
    EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Information);
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Tag(), QString());
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(scheduleFiles().filter(QStringLiteral(".eml")).isEmpty());
}

TEST_F(ScheduleSendTest, ParkShowsTheParkingPictureStoresTheParkedDateAndAnswersNodate)
{
    playWindows();
    frmScheduleSend d = dialog();
    showUp(d);
    pick(0, 15, 8, 0, PickerEnd::Park);
    Typing::click(d.cmdChooseDate());
    // The nine leading spaces belong to the text the box shows for a parked mailing.
    EXPECT_EQ(d.txtDate()->text(), QStringLiteral("         ") + Release2::MessaggioRel2(122));
    EXPECT_FALSE(d.picParking()->isHidden());
    // Opened again after parking, the picker starts at the clock.
    pick(0, 15, 8, 0, PickerEnd::Cancel);
    Typing::click(d.cmdChooseDate());
    ASSERT_EQ(pickerPresets.size(), 2);
    // Just the day is compared, as the clock moves on between opening the picker and this check.
    EXPECT_EQ(pickerPresets[1].date(), QDate::currentDate());
    EXPECT_FALSE(d.picParking()->isHidden()) << "a cancelled picker changes nothing";
    Typing::click(d.cmdOK());
    EXPECT_EQ(d.Tag(), QStringLiteral("nodate"));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_EQ(rows(), 1);
    // Parking is stored as this fixed date at midnight; the 15th at 08:00 set in the picker leaves
    // no trace.
    EXPECT_EQ(schedule->scalar(QStringLiteral("SELECT date FROM schedule_mailings")).toString(),
        QStringLiteral("1900-01-01 00:00:00"));
    EXPECT_EQ(
        schedule->scalar(QStringLiteral("SELECT mailingtitle FROM schedule_mailings")).toString(), QString());
}

TEST_F(ScheduleSendTest, ACancelledSecondPickKeepsTheFirstDateAndReopeningStartsFromIt)
{
    playWindows();
    frmScheduleSend d = dialog();
    showUp(d);
    const QDate today = QDate::currentDate();
    pick(1, 3, 7, 45);
    Typing::click(d.cmdChooseDate());
    const QString shown = d.txtDate()->text();
    // Sets the 9th at 09:09 before cancelling, so a dialog that took over the picker's values
    // regardless would show a different date below.
    pick(0, 9, 9, 9, PickerEnd::Cancel);
    Typing::click(d.cmdChooseDate());
    EXPECT_EQ(d.txtDate()->text(), shown);
    // addMonths() shortens the day where it must, 31 January becoming 28 or 29 February, but just
    // the year and month are used here.
    const QDate first = today.addMonths(1);
    ASSERT_EQ(pickerPresets.size(), 2);
    EXPECT_EQ(pickerPresets[1], QDateTime(QDate(first.year(), first.month(), 3), QTime(7, 45)));
    Typing::click(d.cmdOK());
    EXPECT_EQ(schedule->scalar(QStringLiteral("SELECT date FROM schedule_mailings")).toString(),
        ScheduleDates::storedText(QDateTime(QDate(first.year(), first.month(), 3), QTime(7, 45))));
}

TEST_F(ScheduleSendTest, AComposerThatCannotComposeIsRefusedAndNothingIsStored)
{
    playWindows();
    // Replaces the hook from SetUp; an empty path is how the composer says it has no message.
    frmScheduleSend::composer().messagePath = [] { return QString(); };
    frmScheduleSend d = dialog();
    showUp(d);
    pick(0, 20, 12, 0);
    Typing::click(d.cmdChooseDate());
    Typing::click(d.cmdOK());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, ScheduleTexts::NoMessage);
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Tag(), QString());
    EXPECT_EQ(rows(), 0);
}

TEST_F(ScheduleSendTest, ACopyThatFailsTakesTheRowBackAndAStaleFileIsReplaced)
{
    playWindows();
    // Where the copy must go, something that no file can replace.
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("schedule/1.eml")));
    {
        // The obstacle works because the first row of a new schedule gets ID 1, so its copy has to
        // go to 1.eml. The name depends on the ID, so the row exists before the copy is tried and
        // has to be removed when that fails.
        frmScheduleSend d = dialog();
        showUp(d);
        pick(0, 20, 12, 0);
        Typing::click(d.cmdChooseDate());
        Typing::click(d.cmdOK());
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].number, ScheduleTexts::StoreFailed);
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_EQ(rows(), 0) << "no row without its message";
        // The single entry is the folder made above; a partly written or temporary file would show
        // up as a second one.
        EXPECT_EQ(scheduleFiles(), QStringList{QStringLiteral("1.eml")}) << "no half copy either";
    }
    // A file of that name left behind by another program is replaced by the new copy.
    ASSERT_TRUE(QDir(folder).rmdir(QStringLiteral("schedule/1.eml")));
    {
        QFile stale(folder + QStringLiteral("/schedule/1.eml"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
    }
    frmScheduleSend d = dialog();
    showUp(d);
    // No new pick() is needed: the script set in the block above still answers this picker.
    Typing::click(d.cmdChooseDate());
    Typing::click(d.cmdOK());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // Read back and not taken to be 1, because whether SQLite reuses the number of a removed row
    // depends on how the table is declared.
    const qint64 id = schedule->scalar(QStringLiteral("SELECT ID FROM schedule_mailings")).toLongLong();
    QFile copy(folder + QStringLiteral("/schedule/%1.eml").arg(id));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), kMessage);
}

TEST_F(ScheduleSendTest, CancelAndTheCloseBoxStoreNothing)
{
    playWindows();
    // One script serves both dialogs below, so each has a valid date when it is abandoned and the
    // missing date cannot be what keeps the row out.
    pick(0, 20, 12, 0);
    {
        frmScheduleSend d = dialog();
        showUp(d);
        Typing::click(d.cmdChooseDate());
        Typing::click(d.cmdAnnulla());
        EXPECT_EQ(d.Tag(), QString());
    }
    {
        frmScheduleSend d = dialog();
        showUp(d);
        Typing::click(d.cmdChooseDate());
        EXPECT_TRUE(d.close());
        EXPECT_EQ(d.Tag(), QString());
    }
    EXPECT_EQ(rows(), 0);
    // Through the send page: a cancel still refreshes the schedule page, and confirms nothing.
    frmInvia_mdi::windows().scheduleSend = [](frmInvia_mdi* p) { return frmScheduleSend::scheduleFrom(p); };
    dialogScript = [](frmScheduleSend& d) {
        Typing::click(d.cmdAnnulla());
        return d.result();
    };
    Typing::click(page->cmdSendLater());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // One refresh in total: the two dialogs opened directly caused none, the trip through the send
    // page caused this one.
    EXPECT_EQ(schedulePage->refreshCount(), 1);
}

TEST_F(ScheduleSendTest, AfterTheDialogTheAlertOffersSchedulerModeUntilItIsSilenced)
{
    // Emptied first, because a "1" left under this number would silence the alert from the start.
    Module1::SaveSettingX(Module1::AppName, "Messages", "5002", QString());
    frmInvia_mdi::windows().scheduleSend = [](frmInvia_mdi* p) { return frmScheduleSend::scheduleFrom(p); };
    frmInvia_mdi::windows().afterScheduleSend = [](frmInvia_mdi* p) {
        frmAlertSchedule::offerAfterSendLater(p);
    };
    QList<bool> schedulerOn;
    ShellHooks::hooks().schedulerOn = [&](bool on) { schedulerOn << on; };
    playWindows();
    // A parked mailing, then the scheduler button of the alert.
    pick(0, 15, 8, 0, PickerEnd::Park);
    dialogScript = [](frmScheduleSend& d) {
        Typing::click(d.cmdChooseDate());
        Typing::click(d.cmdOK());
        return d.result();
    };
    alertScript = [](frmAlertSchedule& a) {
        Typing::click(a.cmdSched());
        return a.result();
    };
    Typing::click(page->cmdSendLater());
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(alertNumbers, QList<int>{5002});
    EXPECT_EQ(schedulerOn, QList<bool>{true});
    // The alert is a window and is counted in alertNumbers, so the confirmation is the one entry
    // here.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, 0) << "the confirmation first";
    // Cancelled: the alert still comes; Close with the box ticked silences it.
    dialogScript = [](frmScheduleSend& d) {
        Typing::click(d.cmdAnnulla());
        return d.result();
    };
    alertScript = [](frmAlertSchedule& a) {
        Typing::click(a.chkNoShow());
        Typing::click(a.cmdClose());
        return a.result();
    };
    Typing::click(page->cmdSendLater());
    // The second alert shows that it follows a cancelled dialog as well, while the scheduler hook
    // is not called again.
    EXPECT_EQ(alertNumbers, (QList<int>{5002, 5002}));
    EXPECT_EQ(schedulerOn, QList<bool>{true});
    EXPECT_EQ(Module1::GetSettingX(Module1::AppName, "Messages", "5002"), QStringLiteral("1"));
    // The dialog script from the last round still cancels; what changes this time is that the
    // alert stays away.
    Typing::click(page->cmdSendLater());
    EXPECT_EQ(alertNumbers.size(), 2) << "silenced";
    EXPECT_EQ(rows(), 1);
    // One refresh for each of the three clicks on "Send later", the two cancelled ones included.
    EXPECT_EQ(schedulePage->refreshCount(), 3);
}

TEST_F(ScheduleSendTest, TwoMailingsInARowGetTwoRowsAndTwoCopies)
{
    playWindows();
    QList<qint64> ids;
    for (const char* subject : {"first", "second"}) {
        const QByteArray body = QByteArray("Subject: ") + subject + "\r\n\r\nbody\r\n";
        // Both rounds write to the same composed file, as a composer reusing its temporary file
        // would, so the second message overwrites the first at its source.
        QFile f(composed);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(body);
        f.close();
        frmScheduleSend d = dialog();
        showUp(d);
        pick(0, 20, 12, 0);
        Typing::click(d.cmdChooseDate());
        Typing::click(d.cmdOK());
        ASSERT_EQ(d.result(), QDialog::Accepted);
        // storedId() gives the ID of the row this dialog wrote, which also names its copy.
        ids.append(d.storedId());
        QFile copy(folder + QStringLiteral("/schedule/%1.eml").arg(d.storedId()));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), body);
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(rows(), 2);
    // Read again after the second message was stored: the first copy must be a file of its own,
    // unaffected by the rewritten source.
    QFile first(folder + QStringLiteral("/schedule/%1.eml").arg(ids[0]));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_TRUE(first.readAll().startsWith("Subject: first"));
}

}  // namespace
