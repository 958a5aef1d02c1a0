// The silenceable box: wrapping, the stored choice, a long text that still fits on the screen,
// and the automatic close of unattended runs.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "ErrorTrap.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "TestEnvironment.h"
#include "Typing.h"
#include "frmMsgBox.h"

using namespace Module1;

namespace {

class MsgBoxTest : public ::testing::Test
{
protected:
    void SetUp() override { Settings::setUserFolder(TestEnvironment::newFolder("msgbox")); }
    void TearDown() override { Settings::setUserFolder(QString()); }

    // Runs `act` on the box once it is shown modally and active, as the user acts on it once it
    // is in front of them; counts how many boxes were shown.
    void whenShown(std::function<void(frmMsgBox*)> act)
    {
        QTimer::singleShot(0, [this, act]() {
            auto* box = qobject_cast<frmMsgBox*>(QApplication::activeModalWidget());
            if (!box) {
                return;  // nothing shown; the test's own checks report that
            }
            ++shown;
            EXPECT_TRUE(box->isVisible());
            EXPECT_TRUE(QTest::qWaitForWindowActive(box));
            act(box);
        });
    }
    int shown = 0;
};

QString repeat(char c, int n)
{
    return QString(n, QChar(c));
}

}  // namespace

TEST(MsgBoxWrapping, LinesAreBrokenAtTheirLastBlankWithin150Characters)
{
    EXPECT_EQ(frmMsgBox::ResizeLine(repeat('a', 150)), repeat('a', 150));
    const QString withBlank = repeat('a', 99) + ' ' + repeat('b', 51);
    EXPECT_EQ(frmMsgBox::ResizeLine(withBlank), repeat('a', 99) + '\n' + repeat('b', 51));
    EXPECT_EQ(frmMsgBox::ResizeLine(repeat('c', 151)), repeat('c', 150) + '\n' + "c");
    // Of two blanks at the break the first stays at the end of the broken line.
    const QString two = repeat('a', 98) + "  " + repeat('b', 60);
    EXPECT_EQ(frmMsgBox::ResizeLine(two), repeat('a', 98) + " \n" + repeat('b', 60));
    // Each line of a text on its own.
    EXPECT_EQ(frmMsgBox::ResizeText("short\n" + repeat('d', 300)),
        "short\n" + repeat('d', 150) + '\n' + repeat('d', 150));
}

TEST(MsgBoxWrapping, AVeryLongLineStopsAfter101Passes)
{
    const QString wrapped = frmMsgBox::ResizeText(repeat('x', 20000));
    const QStringList lines = wrapped.split('\n');
    ASSERT_EQ(lines.size(), 102);
    for (int i = 0; i < 101; ++i) {
        EXPECT_LE(lines[i].size(), 150);
    }
    EXPECT_EQ(lines.last().size(), 20000 - 101 * 150);
}

TEST_F(MsgBoxTest, TickedBoxSilencesTheMessageForGood)
{
    whenShown([](frmMsgBox* box) {
        EXPECT_FALSE(box->chkNoShow->isChecked());
        EXPECT_EQ(box->lblMsgVisible->text(), "Slow down");
        EXPECT_TRUE(box->cmdOK->isDefault());
        Typing::click(box->chkNoShow);
        EXPECT_TRUE(box->chkNoShow->isChecked());
        Typing::click(box->cmdOK);
    });
    SayMessage(98, "Slow down");
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(GetSettingX("VelmoraInt2", "Messages", "98"), "1");

    whenShown([](frmMsgBox* box) { Typing::click(box->cmdOK); });
    SayMessage(98, "Slow down");
    EXPECT_EQ(shown, 1) << "a silenced message shows nothing";
    QApplication::processEvents();  // let the pending check run while nothing is modal
}

TEST_F(MsgBoxTest, EscapeEndsTheBoxAsOkDoesAndKeepsTheTick)
{
    whenShown([](frmMsgBox* box) {
        Typing::click(box->chkNoShow);
        EXPECT_TRUE(box->chkNoShow->isChecked());
        QWidget* at = QApplication::focusWidget();
        QTest::keyClick(at ? at : box, Qt::Key_Escape);
    });
    SayMessage(98, "Slow down");
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(GetSettingX("VelmoraInt2", "Messages", "98"), "1");
    QApplication::processEvents();
}

TEST_F(MsgBoxTest, UntickedBoxStoresNothingAndAnyValueSilences)
{
    whenShown([](frmMsgBox* box) { Typing::click(box->cmdOK); });
    SayMessage(99, "No plain text");
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(GetSettingX("VelmoraInt2", "Messages", "99", "absent"), "absent");

    SaveSettingX("VelmoraInt2", "Messages", "99", "0");
    whenShown([](frmMsgBox* box) { Typing::click(box->cmdOK); });
    SayMessage(99, "No plain text");
    EXPECT_EQ(shown, 1);
    QApplication::processEvents();

    SaveSettingX("VelmoraInt2", "Messages", "99", "");
    whenShown([](frmMsgBox* box) { Typing::click(box->cmdOK); });
    SayMessage(99, "No plain text");
    EXPECT_EQ(shown, 2) << "an empty value does not silence";
}

TEST_F(MsgBoxTest, TheBoxIsShownThroughTheDialogService)
{
    // A caller that must not wait answers the box like every other one; nothing blocks.
    ScriptedDialogs dialogs;
    QString text;
    dialogs.onWindow = [&text](QDialog& window) {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        text = window.findChild<QLabel*>(QStringLiteral("lblMsgVisible"))->text();
        Typing::click(window.findChild<QPushButton*>(QStringLiteral("cmdOK")));
        return window.result();
    };
    SayMessage(98, "Slow down");
    EXPECT_EQ(dialogs.windows, QStringList{QStringLiteral("frmMsgBox")});
    EXPECT_EQ(text, QStringLiteral("Slow down"));
    EXPECT_EQ(GetSettingX("VelmoraInt2", "Messages", "98", "absent"), "absent");
}

TEST_F(MsgBoxTest, AHugeTextFitsOnTheScreenWithOkReachable)
{
    QString text;
    for (int i = 0; i < 200; ++i) {
        text += repeat('w', 99) + ' ';
    }
    text += repeat('z', 20000 - text.size());
    ASSERT_EQ(text.size(), 20000);
    whenShown([](frmMsgBox* box) {
        const QRect screen = box->screen()->availableGeometry();
        EXPECT_LE(box->frameGeometry().width(), screen.width());
        EXPECT_LE(box->frameGeometry().height(), screen.height());
        EXPECT_TRUE(screen.contains(box->frameGeometry()));
        // OK lies inside the box and the text scrolls instead.
        EXPECT_TRUE(box->rect().contains(box->cmdOK->geometry()));
        EXPECT_TRUE(box->cmdOK->isVisible());
        EXPECT_GT(box->scroll->verticalScrollBar()->maximum(), 0);
        Typing::click(box->cmdOK);
    });
    SayMessage(97, text);
    EXPECT_EQ(shown, 1);
}

TEST_F(MsgBoxTest, UnattendedRunClosesTheBoxByItselfKeepingATick)
{
    VBWPROTECTOR::setUnattended(true);
    whenShown([](frmMsgBox* box) {
        EXPECT_TRUE(box->Timer1->isActive());
        EXPECT_EQ(box->Timer1->interval(), 5000);
        // The user ticks the box before the box closes by itself.
        Typing::click(box->chkNoShow);
        EXPECT_TRUE(box->chkNoShow->isChecked());
        // Let the timer fire at the next turn of the loop instead of after five seconds.
        box->Timer1->setInterval(0);
        box->Timer1->start();
    });
    SayMessage(5001, "Alert");
    VBWPROTECTOR::setUnattended(false);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(GetSettingX("VelmoraInt2", "Messages", "5001"), "1");

    frmMsgBox attended;
    EXPECT_FALSE(attended.Timer1->isActive());
}

// The send page puts two of these boxes one after the other. The second opens while no window is
// active, so without a parent: it must keep the size its text asks for, and show the line whole.
TEST_F(MsgBoxTest, TwoBoxesInARowBothShowTheirLineWhole)
{
    QWidget main;
    main.resize(800, 600);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    const QString line =
        "The message has no plain-text alternative. Some recipients will see an empty message.";
    for (int id : {90, 91}) {
        SCOPED_TRACE(id);
        whenShown([](frmMsgBox* box) {
            EXPECT_GE(box->lblMsgVisible->width(), box->lblMsgVisible->sizeHint().width());
            EXPECT_EQ(box->scroll->horizontalScrollBar()->maximum(), 0);
            Typing::click(box->cmdOK);
        });
        SayMessage(id, line);
    }
    EXPECT_EQ(shown, 2);
}

// The box opens centred on the program's window, wherever that window stands on the screen.
TEST_F(MsgBoxTest, TheBoxOpensCentredOnTheProgramsWindow)
{
    QWidget main;
    main.setGeometry(40, 30, 600, 400);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    main.activateWindow();
    QPoint centre;
    whenShown([&centre](frmMsgBox* box) {
        centre = box->frameGeometry().center();
        Typing::click(box->cmdOK);
    });
    SayMessage(92, "Some recipients' servers may refuse messages sent too fast.");
    ASSERT_EQ(shown, 1);
    EXPECT_LT((centre - main.frameGeometry().center()).manhattanLength(), 40)
        << centre.x() << "," << centre.y() << " against " << main.frameGeometry().center().x() << ","
        << main.frameGeometry().center().y();
}
