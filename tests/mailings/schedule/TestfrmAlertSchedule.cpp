// The scheduler alert as its callers show it: the two messages and their layouts, the answers and
// the "do not show again" box, the close box, the self-close that only scheduler mode has, and
// the page panel, which runs no page script, loads nothing from the network and opens no menu.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include "HttpTestServer.h"
#include "LanguagePaths.h"
#include "ScheduleTestSupport.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "frmAlertSchedule.h"
#include "Typing.h"

using namespace ScheduleTest;

namespace {

QString setting(int number)
{
    return Module1::GetSettingX(Module1::AppName, QStringLiteral("Messages"), QString::number(number));
}

class AlertTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useBuiltInLanguage();
        for (int n : {5001, 5002}) {
            Module1::SaveSettingX(
                Module1::AppName, QStringLiteral("Messages"), QString::number(n), QString());
        }
        SchedulerMode = false;
    }
    void TearDown() override
    {
        SchedulerMode = false;
        ShellHooks::hooks().schedulerOn = nullptr;
        Languages::setCurrentLanguagePath(QString());
    }

    // Shows the alert for `number`; `user` plays the shown window and answers like a person.
    QString show(int number, std::function<void(frmAlertSchedule&)> user)
    {
        dialogs.onWindow = [user](QDialog& d) {
            auto& w = dynamic_cast<frmAlertSchedule&>(d);
            // The alert is up in front of the user.
            EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
            user(w);
            return w.result();
        };
        return frmAlertSchedule::offer(number, nullptr);
    }
    // Lets the window run its own modal loop, as the program does.
    void useRealModalLoop(std::function<void(frmAlertSchedule&)> whileShown = {})
    {
        dialogs.onWindow = [whileShown](QDialog& d) {
            auto& w = dynamic_cast<frmAlertSchedule&>(d);
            EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
            if (whileShown) {
                whileShown(w);
            }
            return ScriptedDialogs::waitUntilClosed(w);
        };
    }

    ScriptedDialogs dialogs;
};

TEST_F(AlertTest, TheLabelMessageKeepsItsHeightAndThePageMessageGrowsBy975Twips)
{
    int labelHeight = 0;
    const QString tag = show(5001, [&](frmAlertSchedule& w) {
        EXPECT_EQ(w.messageNumber(), 5001);
        EXPECT_TRUE(w.lblMsgVisible()->isVisibleTo(&w));
        EXPECT_FALSE(w.lblMsgVisible()->text().startsWith('#'));
        EXPECT_FALSE(w.picHTML()->isVisibleTo(&w));
        EXPECT_EQ(w.height(), Shell::px(2790));
        labelHeight = w.height();
        // The box is as wide as its caption plus the tick, and centred.
        EXPECT_FALSE(w.chkNoShow()->text().isEmpty());
        EXPECT_LE(std::abs(w.chkNoShow()->geometry().center().x() - w.width() / 2), 1);
        Typing::click(w.cmdSched());
    });
    EXPECT_EQ(tag, QStringLiteral("SCHEDULE"));
    EXPECT_EQ(setting(5001), QString()) << "an unticked box stores nothing";

    const QString second = show(5002, [&](frmAlertSchedule& w) {
        EXPECT_TRUE(w.picHTML()->isVisibleTo(&w));
        EXPECT_EQ(w.height() - labelHeight, Shell::px(975));
        EXPECT_EQ(w.cmdClose()->y(), Shell::px(3075));
        EXPECT_EQ(w.chkNoShow()->y(), Shell::px(2715));
        // The page overhangs its panel on the left, top and bottom.
        EXPECT_LT(w.WebBrowser1()->x(), 0);
        EXPECT_LT(w.WebBrowser1()->y(), 0);
        EXPECT_GT(w.WebBrowser1()->geometry().bottom(), w.picHTML()->height() - 1);
        EXPECT_TRUE(w.WebBrowser1()->url().toLocalFile().endsWith(QStringLiteral("/html/schedule_alert.htm")))
            << w.WebBrowser1()->url().toString().toStdString();
        Typing::click(w.chkNoShow());
        EXPECT_TRUE(w.chkNoShow()->isChecked()) << "the box shows its tick";
        Typing::click(w.cmdClose());
    });
    EXPECT_EQ(second, QStringLiteral("CLOSE"));
    EXPECT_EQ(setting(5002), QStringLiteral("1"));
    // Silenced: the next offer shows nothing and answers nothing.
    EXPECT_EQ(frmAlertSchedule::offer(5002, nullptr), QString());
    EXPECT_EQ(dialogs.windows, (QStringList{"frmAlertSchedule", "frmAlertSchedule"}));
}

TEST_F(AlertTest, TheCloseBoxAndEscapeAnswerCloseAndKeepTheTickedBox)
{
    useRealModalLoop([](frmAlertSchedule& w) {
        Typing::click(w.chkNoShow());
        EXPECT_TRUE(w.chkNoShow()->isChecked()) << "the box shows its tick";
        EXPECT_TRUE(w.isVisible());
        w.close();  // the title bar's close box
    });
    EXPECT_EQ(frmAlertSchedule::offer(5001, nullptr), QStringLiteral("CLOSE"));
    EXPECT_EQ(setting(5001), QStringLiteral("1"));
    // Escape, pressed wherever the focus is in the alert.
    useRealModalLoop([](frmAlertSchedule& w) {
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus && w.isAncestorOf(focus)) << "the focus is in the alert";
        QTest::keyClick(focus && w.isAncestorOf(focus) ? focus : static_cast<QWidget*>(&w), Qt::Key_Escape);
    });
    EXPECT_EQ(frmAlertSchedule::offer(5002, nullptr), QStringLiteral("CLOSE"));
    EXPECT_EQ(setting(5002), QString());
}

TEST_F(AlertTest, OnlySchedulerModeClosesTheAlertByItself)
{
    // Started with /S: nobody may be there, the alert answers Close after five seconds.
    SchedulerMode = true;
    bool armed = false;
    useRealModalLoop(
        [&](frmAlertSchedule& w) { armed = w.Timer1()->isActive() && w.Timer1()->interval() == 5000; });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(frmAlertSchedule::offer(5002, nullptr), QStringLiteral("CLOSE"));
    EXPECT_TRUE(armed);
    EXPECT_GE(clock.elapsed(), 4900);
    EXPECT_EQ(setting(5002), QString());
    // A user who switched to scheduler mode from the running program is asked and answers.
    SchedulerMode = false;
    bool waiting = false;
    useRealModalLoop([&](frmAlertSchedule& w) {
        waiting = !w.Timer1()->isActive();
        // The user reads the alert for a moment, then clicks the scheduler button.
        QTest::qWait(300);
        Typing::click(w.cmdSched());
    });
    EXPECT_EQ(frmAlertSchedule::offer(5001, nullptr), QStringLiteral("SCHEDULE"));
    EXPECT_TRUE(waiting);
}

TEST_F(AlertTest, ThePageRunsNoScriptFetchesNothingAndOpensNoMenu)
{
    HttpTestServer web;
    web.route("*", QStringLiteral("/pixel.png"), 200, QByteArray("x"), "image/png");
    web.route("*", QStringLiteral("/away"), 200, QByteArray("<html><title>away</title></html>"), "text/html");
    ASSERT_TRUE(web.start()) << web.errorString().toStdString();
    // A language whose alert page tries a script, a picture from the network and a redirect.
    const QString language = TestEnvironment::newFolder(QStringLiteral("language"));
    QDir().mkpath(language + QStringLiteral("/html"));
    QFile page(language + QStringLiteral("/html/schedule_alert.htm"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(QStringLiteral("<html><head><title>still</title>"
                              "<meta http-equiv=\"refresh\" content=\"0; url=%1\"></head>"
                              "<body><script>document.title = 'script ran';</script>"
                              "<img src=\"%2\"><p>Scheduler mode</p></body></html>")
                   .arg(web.url(QStringLiteral("/away")).toString(),
                       web.url(QStringLiteral("/pixel.png")).toString())
                   .toUtf8());
    page.close();
    Languages::setCurrentLanguagePath(language);

    QString title;
    bool menuOpened = false;
    useRealModalLoop([&](frmAlertSchedule& w) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.pageLoaded(); }, 30000));
        QTest::qWait(500);  // time for a refresh or a picture request, were they allowed
        // A right click on the page: no menu of the browser's.
        QWidget* surface = w.WebBrowser1()->focusProxy() ? w.WebBrowser1()->focusProxy() : w.WebBrowser1();
        QTest::mouseClick(surface, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
        QTest::qWait(200);
        menuOpened = QApplication::activePopupWidget() != nullptr;
        title = w.WebBrowser1()->page()->title();
        Typing::click(w.cmdClose());
    });
    EXPECT_EQ(frmAlertSchedule::offer(5002, nullptr), QStringLiteral("CLOSE"));
    EXPECT_EQ(title.toStdString(), "still");
    EXPECT_FALSE(menuOpened);
    EXPECT_TRUE(web.requests().isEmpty()) << web.requests().size();
}

TEST_F(AlertTest, SchedulerModeFollowsOnlyTheSchedulerAnswer)
{
    QList<bool> switched;
    ShellHooks::hooks().schedulerOn = [&](bool on) { switched << on; };
    show(5002, [](frmAlertSchedule& w) { Typing::click(w.cmdClose()); });
    dialogs.onWindow = [](QDialog& d) {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
        Typing::click(dynamic_cast<frmAlertSchedule&>(d).cmdSched());
        return int(QDialog::Accepted);
    };
    frmAlertSchedule::offerAfterSendLater(nullptr);
    EXPECT_EQ(switched, QList<bool>{true});
    // The answers of a missing page are the same: the panel shows an empty page.
    Languages::setCurrentLanguagePath(TestEnvironment::newFolder(QStringLiteral("empty-language")));
    Languages::setBuiltInLanguagePath(TestEnvironment::newFolder(QStringLiteral("no-pages")));
    QString url;
    const QString tag = show(5002, [&](frmAlertSchedule& w) {
        url = w.WebBrowser1()->url().toString();
        Typing::click(w.cmdSched());
    });
    useBuiltInLanguage();
    EXPECT_EQ(tag, QStringLiteral("SCHEDULE"));
    EXPECT_EQ(url, QStringLiteral("about:blank"));
}

}  // namespace
