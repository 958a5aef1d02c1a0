// The error trap: answers, retry of the failing step, the report, timers and nested errors.

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <QUrlQuery>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "ErrorReport.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "GuardedApplication.h"
#include "ScriptedDialogs.h"
#include "ScriptedErrorDialog.h"
#include "TestEnvironment.h"
#include "UrlCatcher.h"
#include "vbwFrmErrHandler.h"

namespace {

// Opens without text mode, so the CRLF line ends that the report tests compare stay intact. A file
// that can't be opened gives an empty string, so a missing report shows up as a failed text
// comparison.
QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The tests never hand the scripted dialogs to the trap. They queue the answers first, then run a
// step that fails, and afterwards read what was asked from `shown` and `messages`. The queues are
// used in order, so answers must be queued in the order the boxes will come.
class ErrorTrapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The protector is used through static calls and its settings outlast a single test, so it
        // is reset both before and after each one. Otherwise unattended mode set in one test would
        // change how the next one is answered.
        VBWPROTECTOR::resetForTests();
        // The folder must be made before setTracing receives it; the report test expects the
        // report folder's path to begin with it.
        folder = TestEnvironment::newFolder(QStringLiteral("trap"));
        VBWPROTECTOR::setTracing(true, false, folder);
        // Counts the end of the program instead of ending the test run. The handler captures the
        // fixture, so it may only be called while the fixture lives.
        VBWPROTECTOR::setEndHandler([this] { ++ended; });
    }
    void TearDown() override { VBWPROTECTOR::resetForTests(); }

    QString folder;
    int ended = 0;
    ScriptedErrorDialog errorDialog;
    ScriptedDialogs dialogs;
};

// A procedure whose one step fails `failures` times before it succeeds.
int flakyProcedure(int failures, int* runs)
{
    // Names the frame that the report shows as "Module1.Flaky". It has to stand before the trapped
    // step, so that the frame is already on the stack when the step fails.
    VBW_PROC("Module1", "Flaky", VBW_ARG(failures));
    int value = 0;
    // The whole block is one step, so a retry runs it from its first statement and `runs` counts
    // attempts, not successes. With failures = 2, attempts 1 and 2 throw and attempt 3 sets 42.
    VBW_TRAP({
        ++*runs;
        if (*runs <= failures) {
            throw RuntimeError(53, QStringLiteral("File not found"));
        }
        value = 42;
    });
    return value;
}

}  // namespace

TEST_F(ErrorTrapTest, RetryRunsTheFailingStepAgainUntilItSucceeds)
{
    // One answer for each of the two failures; the third attempt succeeds and asks nothing.
    errorDialog.answer(vbwRetry);
    errorDialog.answer(vbwRetry);
    int runs = 0;
    EXPECT_EQ(flakyProcedure(2, &runs), 42);
    EXPECT_EQ(runs, 3);
    ASSERT_EQ(errorDialog.shown.size(), 2);
    EXPECT_FALSE(errorDialog.shown[0].reportPass);
    // The procedure's frame must be gone once it has returned, even though its step failed twice
    // on the way.
    EXPECT_EQ(VBWPROTECTOR::vbwDepth(), 0);
}

// The answer 0 matches no button, yet the step must run again: the first run fails, the second
// succeeds, and no step is lost by closing the box.
TEST_F(ErrorTrapTest, ClosingTheDialogCountsAsRetry)
{
    errorDialog.answer(0);  // closed without a button
    int runs = 0;
    EXPECT_EQ(flakyProcedure(1, &runs), 42);
    EXPECT_EQ(runs, 2);
}

TEST_F(ErrorTrapTest, AbortEndsTheProgramBeforeAnyFurtherStatement)
{
    errorDialog.answer(vbwEnd);
    bool after = false;
    auto procedure = [&] {
        VBW_PROC("frmLists_mdi", "cmdDelete_Click");
        VBW_TRAP(throw std::runtime_error("boom"));
        after = true;
    };
    // The end handler returns here, so it can't be what stops the procedure. The exception does
    // that: it leaves the trap and unwinds the caller, and the assignment to `after` is never
    // reached.
    EXPECT_THROW(procedure(), vbwProgramEnded);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(after);
}

TEST_F(ErrorTrapTest, ErrorTextsCarryNumberLineModuleAndReflowedDescription)
{
    errorDialog.answer(vbwReport, QStringLiteral("I clicked"));
    errorDialog.answer(vbwRetry);
    // Calls the trap's entry directly with a made-up error, so number, module and line are fixed
    // and the texts can be compared whole. The short text joins number and line as 76.120 and
    // gives the module "Ab" as 4162, the hexadecimal character codes of A (41) and b (62).
    const int answer = vbwTrapError(76, QStringLiteral("Path not found. Check the folder."),
        QStringLiteral("Velmora"), QStringLiteral("Ab"), QStringLiteral("HTML[Get]"), 120);
    ASSERT_EQ(answer, vbwReport);
    ASSERT_EQ(errorDialog.shown.size(), 1);
    EXPECT_EQ(errorDialog.shown[0].shortErrorText,
        QStringLiteral("An unexpected error has occurred in this application: \r\n\r\nError: 76.120\r\n"
                       "Module: 4162\r\nVersion: " VELMORA_VERSION "\r\n"));
    EXPECT_EQ(vbwTrapError(-1, QString(), QStringLiteral("Velmora"), QStringLiteral("Ab"),
                  QStringLiteral("HTML[Get]"), 120),
        vbwRetry);
    // The description is broken between its sentences: the first loses its full stop, and the
    // second goes on an indented line of its own. Unlike the short text, the file names module and
    // procedure in plain words.
    const QString error = readFile(VBWPROTECTOR::vbwReportFolder() + "Error.txt");
    EXPECT_EQ(error,
        QStringLiteral("An unexpected error has occurred in this application: \r\n\r\nError: 76\r\n"
                       "Description: Path not found\r\n                      Check the folder.\r\n"
                       "Project: Velmora\r\nModule: Ab\r\nProcedure: HTML[Get]\r\nLine: 120\r\n"
                       "Version: " VELMORA_VERSION "\r\n\r\n\r\nCircumstances:I clicked\r\n"));
}

TEST_F(ErrorTrapTest, LibraryFailuresGetTheirRunTimeNumbers)
{
    // Standard exceptions carry no number of their own, so the trap picks one by their type, while
    // a RuntimeError keeps the number it was thrown with.
    struct Case
    {
        std::function<void()> fail;
        int number;
    } cases[] = {
        {[] { throw std::out_of_range("index"); }, 9},
        {[] { throw std::overflow_error("big"); }, 6},
        {[] { throw std::bad_alloc(); }, 7},
        {[] { throw RuntimeError(424, QStringLiteral("Object required")); }, 424},
    };
    for (const Case& c : cases) {
        // The dialog is shared by all the cases, so the earlier requests are dropped to let the
        // size check below count this case alone.
        errorDialog.shown.clear();
        errorDialog.answer(vbwRetry);
        // Only the first attempt fails. If the step failed every time, each retry would bring the
        // next error and the loop would not end.
        bool first = true;
        vbwTrap("Module1", "Case", 7, [&] {
            if (first) {
                first = false;
                c.fail();
            }
        });
        ASSERT_EQ(errorDialog.shown.size(), 1);
        // The 7 is the line number passed to vbwTrap above, so the out_of_range case, for example,
        // must read "Error: 9.7".
        EXPECT_TRUE(errorDialog.shown[0].shortErrorText.contains(QStringLiteral("Error: %1.7").arg(c.number)))
            << errorDialog.shown[0].shortErrorText.toStdString();
    }
}

TEST_F(ErrorTrapTest, ReportWritesTheFilesHandsThemToTheMailProgramAndAsksAgain)
{
    // Takes the mailto address that the report opens, so no mail program starts. It must live
    // until the failing step has returned, because the address is opened during the report.
    UrlCatcher mail(QStringLiteral("mailto"));
    errorDialog.answer(vbwReport, QString::fromLatin1(vbwFrmErrHandler::Placeholder));
    errorDialog.answer(vbwRetry);
    dialogs.buttons.enqueue(QMessageBox::Ok);  // "This application will now retrieve ..."
    dialogs.buttons.enqueue(QMessageBox::Yes);  // "Have you been able to send ..."

    // A second procedure around the failing one gives the stack two frames. Stack.txt must list
    // the innermost first, indented by a tab, and its caller below it.
    auto outer = [&] {
        VBW_PROC("MDIForm1", "cmdSend_Click");
        int runs = 0;
        flakyProcedure(1, &runs);
        return runs;
    };
    // Two runs, not three: answering with a report does not run the step again, only the retry
    // after it does.
    EXPECT_EQ(outer(), 2);

    ASSERT_EQ(errorDialog.shown.size(), 2);
    EXPECT_FALSE(errorDialog.shown[0].reportPass);
    EXPECT_TRUE(errorDialog.shown[1].reportPass);

    const QString reportFolder = VBWPROTECTOR::vbwReportFolder();
    ASSERT_FALSE(reportFolder.isEmpty());
    EXPECT_TRUE(reportFolder.startsWith(folder));
    EXPECT_EQ(readFile(reportFolder + "Stack.txt"),
        QStringLiteral("\tModule1.Flaky\r\nMDIForm1.cmdSend_Click\r\n\r\n"));
    EXPECT_TRUE(readFile(reportFolder + "Error.txt").contains(QStringLiteral("Procedure: Flaky")));
    EXPECT_TRUE(QFile::exists(reportFolder + "Version.txt"));
    EXPECT_TRUE(QFile::exists(reportFolder + "System.txt"));
    EXPECT_FALSE(QFile::exists(reportFolder + "Trace.txt"));  // tracing is off

    ASSERT_EQ(mail.urls.size(), 1);
    const QUrl url = mail.urls[0];
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
        QStringLiteral("Error report for Velmora " VELMORA_VERSION));
    // Spaces must be written as %20. In a mailto address a plus sign is an ordinary character, so
    // a subject encoded the way web forms do it would arrive with pluses between the words.
    EXPECT_TRUE(url.toString(QUrl::FullyEncoded).contains(QStringLiteral("Error%20report%20for%20Velmora")));

    const QString clip = QApplication::clipboard()->text();
    EXPECT_TRUE(clip.startsWith(QStringLiteral("Error:\r\nAn unexpected error")));
    EXPECT_TRUE(clip.contains(QStringLiteral("Stack:\r\n\tModule1.Flaky")));
    EXPECT_TRUE(clip.endsWith(QStringLiteral("Variables:\r\n")));
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(
        dialogs.messages[1].text, QStringLiteral("Have you been able to send the message successfully ?"));
}

TEST_F(ErrorTrapTest, ReportThatCouldNotBeSentSaysSoAndLeavesInstructionsOnTheClipboard)
{
    UrlCatcher mail(QStringLiteral("mailto"));
    errorDialog.answer(vbwReport, QStringLiteral("x"));
    errorDialog.answer(vbwRetry);
    // Three boxes are answered in turn: the announcement, the question whether the message was
    // sent, and the box that the No brings up, which says that sending failed.
    dialogs.buttons.enqueue(QMessageBox::Ok);
    dialogs.buttons.enqueue(QMessageBox::No);  // could not send
    dialogs.buttons.enqueue(QMessageBox::Ok);
    int runs = 0;
    flakyProcedure(1, &runs);
    ASSERT_EQ(dialogs.messages.size(), 3);
    EXPECT_TRUE(dialogs.messages[2].text.startsWith(
        QStringLiteral("Impossible to send the error report automatically !")));
    // After a failed sending the clipboard must start with the instructions for a message sent by
    // hand, not with the error text as in the report that was sent.
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral(
        "Please open your email messenger and send a message with the following parameters:")));
}

TEST_F(ErrorTrapTest, TimersStoppedForTheDialogRunAgainAfterRetry)
{
    QWidget window;
    auto* t1 = new QTimer(&window);
    t1->setObjectName("Timer1");
    auto* t2 = new QTimer(&window);
    t2->setObjectName("Timer2");
    auto* t3 = new QTimer(&window);
    t3->setObjectName("Timer3");
    auto* internal = new QTimer(&window);
    internal->setObjectName("queueTimer");
    // This property exempts a timer from being stopped, so the program's internal work can go on
    // while the dialog is open.
    internal->setProperty("vbwKeepRunning", true);
    // The intervals are far longer than the test, so none of the timers fires. Only whether they
    // are active matters.
    t1->start(100000);
    t2->start(100000);
    internal->start(100000);

    bool allOffDuringDialog = false;
    bool internalRanDuringDialog = false;
    // Runs while the dialog counts as open, the only moment at which the stopped timers can be
    // seen; by the time flakyProcedure returns they have been started again.
    errorDialog.onShow = [&](const ErrorDialogService::Request&) {
        allOffDuringDialog = !t1->isActive() && !t2->isActive() && !t3->isActive();
        internalRanDuringDialog = internal->isActive();
    };
    int runs = 0;
    flakyProcedure(1, &runs);
    EXPECT_TRUE(allOffDuringDialog);
    EXPECT_TRUE(internalRanDuringDialog);
    EXPECT_TRUE(t1->isActive());
    EXPECT_TRUE(t2->isActive());
    // This timer was not running before the error. Giving timers back means restoring the ones
    // that were stopped, not starting every timer found.
    EXPECT_FALSE(t3->isActive());
}

TEST_F(ErrorTrapTest, TimersStayOffThroughTheReportAndComeBackAfterItsAnswer)
{
    UrlCatcher mail(QStringLiteral("mailto"));
    QWidget window;
    auto* t1 = new QTimer(&window);
    t1->setObjectName("Timer1");
    t1->start(100000);
    QList<bool> activeAtShow;
    errorDialog.onShow = [&](const ErrorDialogService::Request&) { activeAtShow.append(t1->isActive()); };
    errorDialog.answer(vbwReport);
    errorDialog.answer(vbwRetry);
    dialogs.buttons.enqueue(QMessageBox::Ok);
    dialogs.buttons.enqueue(QMessageBox::Yes);
    int runs = 0;
    flakyProcedure(1, &runs);
    // One entry for each time the dialog was shown: the first pass and the report pass. A true in
    // second place would mean that the timers had come back between the two.
    EXPECT_EQ(activeAtShow, (QList<bool>{false, false}));
    EXPECT_TRUE(t1->isActive());
}

TEST_F(ErrorTrapTest, ASecondErrorDuringTheDialogKeepsBothContextsApart)
{
    UrlCatcher mail(QStringLiteral("mailto"));
    QWidget window;
    auto* outerTimer = new QTimer(&window);
    outerTimer->setObjectName("tmrOuter");
    outerTimer->start(100000);
    auto* innerTimer = new QTimer(&window);
    innerTimer->setObjectName("tmrInner");

    int innerRuns = 0;
    bool innerDone = false;
    bool outerTimerOffInsideNested = false;
    // The inner error shows the dialog too and so enters this handler again. The conditions let
    // only the outer error's first pass through, and `innerDone` is set before the inner step
    // runs, or the nesting would not end.
    errorDialog.onShow = [&](const ErrorDialogService::Request& r) {
        if (innerDone || r.reportPass || !r.shortErrorText.contains(QStringLiteral("Error: 53"))) {
            return;
        }
        innerDone = true;
        // An event handler of another window fails while the first dialog is open.
        innerTimer->start(100000);
        // Queued only now, when the outer dialog is already open, so the next dialog to be shown,
        // the inner one, takes them.
        errorDialog.answer(vbwReport, QStringLiteral("inner"));  // inner first pass
        errorDialog.answer(vbwRetry);  // inner report pass
        dialogs.buttons.enqueue(QMessageBox::Ok);
        dialogs.buttons.enqueue(QMessageBox::Yes);
        VBW_PROC("frmSchedule", "Timer1_Timer");
        VBW_TRAP({
            ++innerRuns;
            if (innerRuns == 1) {
                throw RuntimeError(11, QStringLiteral("Division by zero"));
            }
        });
        // Read after the inner error is over and has restarted its own timers. The outer timer
        // must still be off, because its error is still waiting for an answer.
        outerTimerOffInsideNested = !outerTimer->isActive();
    };
    int runs = 0;
    EXPECT_EQ(flakyProcedure(1, &runs), 42);

    EXPECT_EQ(innerRuns, 2);
    EXPECT_EQ(runs, 2);
    ASSERT_EQ(errorDialog.shown.size(), 3);
    EXPECT_TRUE(errorDialog.shown[0].shortErrorText.contains(QStringLiteral("Error: 53.")));
    EXPECT_TRUE(errorDialog.shown[1].shortErrorText.contains(QStringLiteral("Error: 11.")));
    EXPECT_TRUE(errorDialog.shown[2].reportPass);
    EXPECT_TRUE(errorDialog.shown[2].shortErrorText.contains(QStringLiteral("Error: 11.")));
    // The inner report is the inner error's own.
    EXPECT_TRUE(readFile(VBWPROTECTOR::vbwReportFolder() + "Error.txt")
                    .contains(QStringLiteral("Circumstances:inner")));
    EXPECT_TRUE(outerTimerOffInsideNested);
    // Each error gave back the timers it stopped.
    EXPECT_TRUE(outerTimer->isActive());
    EXPECT_TRUE(innerTimer->isActive());
}

// The number -1 asks for the report pass without a first pass before it, so the only dialog shown
// is already marked as one. No dialog answer is queued, and the call still ends in a retry.
TEST_F(ErrorTrapTest, MinusOneGoesStraightToTheReportPass)
{
    UrlCatcher mail(QStringLiteral("mailto"));
    dialogs.buttons.enqueue(QMessageBox::Yes);
    EXPECT_EQ(vbwTrapError(-1, QStringLiteral("x"), QStringLiteral("Velmora"), QStringLiteral("Module1"),
                  QStringLiteral("Main"), 3),
        vbwRetry);
    ASSERT_EQ(errorDialog.shown.size(), 1);
    EXPECT_TRUE(errorDialog.shown[0].reportPass);
}

TEST_F(ErrorTrapTest, UnattendedModeLogsShowsABalloonAndGivesTheStepUp)
{
    VBWPROTECTOR::setUnattended(true);
    QStringList balloons;
    VBWPROTECTOR::setBalloonHandler([&](const QString&, const QString& text) { balloons.append(text); });
    int runs = 0;
    auto procedure = [&] {
        VBW_PROC("frmSchedule", "tmrSend_Timer");
        // VBW_TRAP yields whether the step was completed. Unattended, nobody can answer, so the
        // failing step is run once and given up, and the false tells the caller so.
        return VBW_TRAP(++runs; throw RuntimeError(3021, QStringLiteral("No current record")));
    };
    EXPECT_FALSE(procedure());
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(errorDialog.shown.isEmpty());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    ASSERT_EQ(balloons.size(), 1);
    EXPECT_TRUE(balloons[0].contains(QStringLiteral("Error: 3021.")));
    const QString log = readFile(VBWPROTECTOR::unattendedLogName());
    EXPECT_TRUE(log.contains(QStringLiteral("Description: No current record")));
    EXPECT_TRUE(log.contains(QStringLiteral("Stack:\r\nfrmSchedule.tmrSend_Timer")));
    // Masks out the read rights of group and others and expects neither to be set, since the log
    // holds error descriptions and the stack.
    EXPECT_EQ(QFile(VBWPROTECTOR::unattendedLogName()).permissions()
            & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
        QFileDevice::Permissions());
}

// The program's real dialogs in scheduler mode: a database warning, a question and a password
// prompt are logged (warnings also as balloons) and answered at once with their safe answer.
TEST_F(ErrorTrapTest, UnattendedModeAnswersEveryBoxOfTheRealDialogsWithoutShowingIt)
{
    VBWPROTECTOR::setUnattended(true);
    QStringList balloons;
    VBWPROTECTOR::setBalloonHandler([&](const QString&, const QString& text) { balloons.append(text); });
    // Should a box open all the same, it is closed and counted, so the test cannot hang on it.
    int boxesShown = 0;
    // A modal box runs its own event loop inside the call that opens it. Timers still fire there,
    // so this one can close a box while `message` or `inputText` is blocked.
    QTimer watchdog;
    watchdog.setInterval(50);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            ++boxesShown;
            w->close();
        }
    });
    watchdog.start();
    QtDialogService real;
    DialogService::Message warning;
    warning.icon = DialogService::Icon::Warning;
    warning.text = QStringLiteral("The record was deleted by another user.");
    warning.number = 1007;
    EXPECT_EQ(real.message(nullptr, warning), QMessageBox::Ok);
    DialogService::Message question;
    question.icon = DialogService::Icon::Question;
    question.text = QStringLiteral("Another workstation is sending. Send anyway?");
    question.buttons = QMessageBox::Yes | QMessageBox::No;
    // The default button is what comes back when nobody is there to answer, so a question asked in
    // this mode needs its cautious choice as the default.
    question.defaultButton = QMessageBox::No;
    EXPECT_EQ(real.message(nullptr, question), QMessageBox::No);
    // Starts as true, so the false expected below can only have been written by the call, which
    // reports the prompt as cancelled.
    bool ok = true;
    EXPECT_TRUE(real.inputText(nullptr, QStringLiteral("Database password"), QStringLiteral("Password:"),
                        QString(), true, &ok)
                    .isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(real.openFileName(nullptr, QStringLiteral("Open"), QString(), QString()).isEmpty());
    watchdog.stop();
    EXPECT_EQ(boxesShown, 0);
    const QString log = readFile(VBWPROTECTOR::unattendedLogName());
    EXPECT_TRUE(log.contains(QStringLiteral("[1007] The record was deleted by another user.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Send anyway?")));
    EXPECT_TRUE(log.contains(QStringLiteral("Database password")));
    EXPECT_EQ(balloons.size(), 2);  // the warning and the prompt; the question's answer is safe
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

namespace {
// A window whose event handler fails the way a slot of ours can.
class FailingWidget : public QObject
{
public:
    // Throws only for User and Timer events. Others go to the base class, so the same object can
    // also show that an ordinary event still gets through.
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User || e->type() == QEvent::Timer) {
            throw RuntimeError(3021, QStringLiteral("No current record"));
        }
        return QObject::event(e);
    }
};
}  // namespace

// A timer's handler that fails: the box comes once the callback is over, from the event loop,
// never inside it.
TEST_F(ErrorTrapTest, AnExceptionEscapingATimersCallbackIsReportedFromTheEventLoop)
{
    FailingWidget w;
    w.setObjectName(QStringLiteral("frmSchedule_mdi"));
    QTimerEvent ev(1);
    // Starts as true, so the false below shows that the guard caught the exception and reported
    // the event as not handled.
    bool delivered = true;
    EXPECT_NO_THROW(delivered = GuardedApplication::deliverGuarded(&w, &ev, [&] { return w.event(&ev); }));
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(errorDialog.shown.isEmpty());
    // Waiting runs the event loop, and only then may the box appear. The check just before shows
    // that nothing was shown while the timer event was still being delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errorDialog.shown.isEmpty(); }, 5000));
    ASSERT_EQ(errorDialog.shown.size(), 1);
    EXPECT_TRUE(errorDialog.shown[0].shortErrorText.contains(QStringLiteral("Error: 3021.")));
    EXPECT_EQ(ended, 0);

    // A handler that fails at every turn of its timer, before the box came: one box, not a pile.
    errorDialog.shown.clear();
    // No event loop runs between the three failures, so all of them happen before the first box
    // can open. The wait afterwards lets whatever was queued come up.
    for (int turn = 0; turn < 3; ++turn) {
        QTimerEvent again(1);
        GuardedApplication::deliverGuarded(&w, &again, [&] { return w.event(&again); });
    }
    QTest::qWait(100);
    EXPECT_EQ(errorDialog.shown.size(), 1);
}

TEST_F(ErrorTrapTest, AnExceptionEscapingAnEventHandlerReachesTheTrapAndTheProgramGoesOn)
{
    FailingWidget w;
    w.setObjectName(QStringLiteral("frmLists_mdi"));
    QEvent ev(QEvent::User);
    bool delivered = true;
    EXPECT_NO_THROW(delivered = GuardedApplication::deliverGuarded(&w, &ev, [&] { return w.event(&ev); }));
    EXPECT_FALSE(delivered);
    // Checked without waiting: for an event that is not a timer's, the box has already been shown
    // and answered when deliverGuarded returns.
    ASSERT_EQ(errorDialog.shown.size(), 1);
    EXPECT_TRUE(errorDialog.shown[0].shortErrorText.contains(QStringLiteral("Error: 3021.")))
        << errorDialog.shown[0].shortErrorText.toStdString();
    EXPECT_EQ(ended, 0);
    // An ordinary event still goes through.
    QEvent other(QEvent::None);
    EXPECT_NO_THROW(GuardedApplication::deliverGuarded(&w, &other, [&] { return w.event(&other); }));
    EXPECT_EQ(errorDialog.shown.size(), 1);
}

TEST_F(ErrorTrapTest, ValueStepsGiveTheirValueOrNothing)
{
    auto procedure = [&](bool fail) {
        VBW_PROC("Module1", "Value");
        return VBW_TRAP_VALUE(fail ? throw RuntimeError(5, QStringLiteral("bad")) : 7);
    };
    EXPECT_EQ(procedure(false), std::optional<int>(7));
    // Must be set before the failing call. With `fail` true the step throws at every attempt, so a
    // retry would never get past it; unattended, it is given up and yields no value.
    VBWPROTECTOR::setUnattended(true);
    EXPECT_EQ(procedure(true), std::nullopt);
}
