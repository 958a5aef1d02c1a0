#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "FieldNames.h"
#include "RunFixture.h"
#include "SendingEngine.h"
#include "frmInviaSMTP.h"
#include "modSendingBusy.h"

#include <stdexcept>

using namespace EngineTest;

namespace {

class RunWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useBuiltInLanguage();
        Module1::FieldTags = {};
        Module1::FieldTags[1] = QStringLiteral("#name#");
        ASSERT_TRUE(server.start());
        s.listId = freshFolderWithList({{QStringLiteral("a1@example.com"), QStringLiteral("A")},
                                           {QStringLiteral("a2@example.com"), QStringLiteral("B")},
                                           {QStringLiteral("a3@example.com"), QStringLiteral("C")}},
            &s.folder);
        s.messageFile = writeMessageFile(
            QStringLiteral("#name#"), QStringLiteral("Hi"), QStringLiteral("<p>x</p>"), QStringLiteral("x"));
        s.controls = relayControls(server);
        s.controls.set(
            QStringLiteral("txtSMTP"), SmtpBox::MessagePause, QStringLiteral("1"));  // a message pause
    }
    // A run of `kind` on a relay without a login that goes away after the first message, the
    // scripted box answering `answers` in turn; `atEnd` sees the run window at its end.
    frmInviaSMTP::Result runLosingTheServer(RunKind kind, const QList<QMessageBox::StandardButton>& answers,
        std::function<void(frmInviaSMTP&)> atEnd)
    {
        SmtpTestServer::Options open;
        open.authRequired = false;
        EXPECT_TRUE(server.start(open));
        s.controls = relayControls(server);
        s.controls.set(QStringLiteral("txtSMTP"), SmtpBox::MessagePause, QStringLiteral("1"));
        s.controls.set(QStringLiteral("chkAuth"), -1, QStringLiteral("0"));
        dialogs.messages.clear();
        dialogs.buttons.clear();
        for (const QMessageBox::StandardButton b : answers)
            dialogs.buttons.enqueue(b);
        playRunWindow(
            dialogs, 60000,
            [this](frmInviaSMTP& w) {
                QObject::connect(&w.engine(), &SendingEngine::logAdded, &w, [this](const QString& line) {
                    if (line.endsWith(QStringLiteral(": OK")) && server.isRunning())
                        server.stop();
                });
            },
            std::move(atEnd));
        return frmInviaSMTP::run(settingsFor(s, kind), nullptr);
    }

    SmtpTestServer server;
    ScriptedDialogs dialogs;
    RunSetup s;
};

// At the design size, the two-line status text and the byte counter never cover each other: the
// final status of a real run, which shows whole, and a long address with a large count while a
// run goes on.
TEST_F(RunWindowTest, StatusTextAndByteCounterDoNotOverlap)
{
    struct Ink
    {
        QMap<int, QPair<int, int>> rows;  // y -> leftmost, rightmost dark pixel
        int lines = 0;  // bands of rows with ink
    };
    auto inkOf = [](frmInviaSMTP& w, QWidget* hidden) {
        hidden->hide();
        const QImage img = w.grab().toImage();
        hidden->show();
        const QRect area = w.lblStatus()->geometry().united(w.lblSent()->geometry());
        Ink ink;
        bool inBand = false;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            bool any = false;
            for (int x = area.left(); x <= area.right(); ++x) {
                if (qGray(img.pixel(x, y)) < 160) {
                    auto it = ink.rows.find(y);
                    if (it == ink.rows.end())
                        ink.rows.insert(y, {x, x});
                    else
                        it->second = x;
                    any = true;
                }
            }
            if (any && !inBand)
                ++ink.lines;
            inBand = any;
        }
        return ink;
    };
    auto check = [&](frmInviaSMTP& w, const char* what) {
        SCOPED_TRACE(what);
        const Ink status = inkOf(w, w.lblSent());
        const Ink counter = inkOf(w, w.lblStatus());
        EXPECT_EQ(status.lines, 2) << w.lblStatus()->text().toStdString();
        EXPECT_GE(counter.lines, 1);
        for (auto it = status.rows.cbegin(); it != status.rows.cend(); ++it) {
            const auto c = counter.rows.constFind(it.key());
            if (c != counter.rows.cend()) {
                EXPECT_LT(it->second, c->first) << "row " << it.key();
            }
        }
    };
    s.controls.set(QStringLiteral("txtSMTP"), SmtpBox::MessagePause, QStringLiteral("0"));
    bool checked = false;
    playRunWindow(dialogs, 60000, {}, [&](frmInviaSMTP& w) {
        EXPECT_EQ(w.size(), QSize(4695 / 15 + 2, 4230 / 15 + 2));
        check(w, "final status");
        // The summary of the run shows whole, its counts included.
        const QString shown = w.lblStatus()->text().simplified();
        EXPECT_FALSE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(w.lblStatus()->toolTip().isEmpty()) << w.lblStatus()->toolTip().toStdString();
        EXPECT_TRUE(shown.contains(QRegularExpression(QStringLiteral("Sent: \\d+ / \\d+\\.")))
            && shown.endsWith(QStringLiteral(": 0.")))
            << shown.toStdString();
        Q_EMIT w.engine().bytesChanged(QStringLiteral("123,456,789,012 bytes"));
        Q_EMIT w.engine().statusChanged(
            QStringLiteral("a.rather.long.address.of.one.contact@mail.subdomain.example.com\r\n"
                           "123456 / 987654 recipients handed to the queue so far"));
        check(w, "long status and count");
        // The longest sizes the footer can show stand there whole, inside the window.
        const QString sizes = QStringLiteral("Message size: 1023.99 bytes   Mailing size: 1023.99 bytes");
        Q_EMIT w.engine().sizeChanged(sizes);
        QLabel* footer = w.lblSize();
        EXPECT_EQ(footer->text(), sizes);
        EXPECT_LE(QFontMetrics(footer->font()).horizontalAdvance(sizes), footer->contentsRect().width());
        // Its lines whole too, the tails of "g" and "y" included, inside the status bar.
        EXPECT_GE(footer->contentsRect().height(), QFontMetrics(footer->font()).height());
        EXPECT_LE(footer->geometry().bottom(), footer->parentWidget()->height() - 1);
        EXPECT_GE(footer->mapTo(&w, QPoint(0, 0)).x(), 0);
        EXPECT_LE(footer->mapTo(&w, QPoint(footer->width(), 0)).x(), w.width());
        checked = true;
    });
    const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    ASSERT_TRUE(r.ran);
    EXPECT_TRUE(checked);
}

// The sending lock is given back however the run window ends, also when something throws while
// it is up: the next run may start.
TEST_F(RunWindowTest, TheSendingLockIsReleasedWhenTheWindowEndsByAnException)
{
    // The throw comes from showing the window, not from inside its event loop: Qt cannot carry
    // an exception out of a loop, and the program's guarded application stops it there.
    struct ThrowingDialogs : ScriptedDialogs
    {
        int modalWindow(QDialog&) override { throw std::runtime_error("broken off"); }
    };
    {
        ThrowingDialogs throwing;
        EXPECT_THROW(frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr), std::runtime_error);
    }
    DialogService::setInstance(&dialogs);
    QString why;
    ASSERT_TRUE(modSendingBusy::SendingBusyOn(&why)) << why.toStdString();
    modSendingBusy::SendingBusyOff();
}

TEST_F(RunWindowTest, PauseHoldsTheQueueAndPlayLetsItGoOn)
{
    int whilePaused = -1;
    bool playShown = false, stopHidden = false;
    playRunWindow(dialogs, 60000, [&](frmInviaSMTP& w) {
        w.cmdPause()->click();
        playShown = !w.cmdPlay()->isHidden();
        stopHidden = w.cmdStop()->isHidden();
        QTimer::singleShot(2500, &w, [&] {
            whilePaused = server.messageCount();
            w.cmdPlay()->click();
        });
    });
    const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    ASSERT_TRUE(r.ran);
    EXPECT_TRUE(playShown);
    EXPECT_TRUE(stopHidden);
    EXPECT_EQ(whilePaused, 0);
    EXPECT_TRUE(server.waitForMessages(3, 5000));
    EXPECT_TRUE(r.complete);
}

TEST_F(RunWindowTest, ACloseRequestDuringTheRunStopsItAndKeepsTheWindowOpen)
{
    bool visibleAfterClose = false;
    playRunWindow(dialogs, 60000, [&](frmInviaSMTP& w) {
        bool asked = false;
        QObject::connect(&w.engine(), &SendingEngine::logAdded, &w,
            [&w, &visibleAfterClose, asked](const QString& line) mutable {
                if (!asked && line.endsWith(QStringLiteral(": OK")) && !w.engine().stopRequested()) {
                    asked = true;
                    // The user's click comes from the event loop, never from inside the run's own step.
                    QMetaObject::invokeMethod(
                        &w,
                        [&w, &visibleAfterClose] {
                            w.close();
                            visibleAfterClose = w.isVisible();
                        },
                        Qt::QueuedConnection);
                }
            });
    });
    const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    ASSERT_TRUE(r.ran);
    EXPECT_TRUE(visibleAfterClose);
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.front().number, 14);
    EXPECT_LT(server.messageCount(), 3);
    EXPECT_FALSE(r.complete);
}

TEST_F(RunWindowTest, AServerThatDiesMidRunBringsTheSocketErrorQuestion)
{
    for (RunKind kind : {RunKind::Interactive, RunKind::Unattended}) {
        QString fullLog;
        const auto r = runLosingTheServer(
            kind, {QMessageBox::Abort}, [&](frmInviaSMTP& w) { fullLog = w.GetFullLog(); });
        ASSERT_TRUE(r.ran);
        EXPECT_FALSE(r.complete);
        if (kind == RunKind::Interactive) {
            ASSERT_FALSE(dialogs.messages.isEmpty()) << fullLog.toStdString();
            EXPECT_TRUE(dialogs.messages.front().buttons.testFlag(QMessageBox::Abort));
            EXPECT_TRUE(dialogs.messages.front().buttons.testFlag(QMessageBox::Ignore));
        } else {
            EXPECT_TRUE(dialogs.messages.isEmpty());
            EXPECT_TRUE(fullLog.contains(QStringLiteral("a2@example.com: "))) << fullLog.toStdString();
        }
    }
}

// The answers that let the run go on: Ignore asks no more for the rest of the run, Retry asks
// again at the next socket error; either way the run reaches its end, paused no longer.
TEST_F(RunWindowTest, IgnoreAndRetryAfterTheSocketErrorQuestionLetTheRunEnd)
{
    struct Case
    {
        const char* label;
        QList<QMessageBox::StandardButton> answers;
        int questions;
    };
    const Case cases[] = {{"ignore", {QMessageBox::Ignore}, 1},
        {"retry then abort", {QMessageBox::Retry, QMessageBox::Abort}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        bool ended = false;
        const auto r = runLosingTheServer(
            RunKind::Interactive, c.answers, [&](frmInviaSMTP& w) { ended = !w.engine().runInProgress(); });
        ASSERT_TRUE(r.ran);
        EXPECT_TRUE(ended);
        EXPECT_FALSE(r.complete);
        EXPECT_EQ(dialogs.messages.size(), c.questions);
        for (const auto& m : dialogs.messages)
            EXPECT_TRUE(m.buttons.testFlag(QMessageBox::Retry));
        EXPECT_TRUE(dialogs.buttons.isEmpty());
    }
}

TEST_F(RunWindowTest, CompactModeParksTheMainWindowAndGivesItBack)
{
    QWidget main;
    main.setGeometry(100, 100, 640, 480);
    main.show();
    frmInviaSMTP::setMainWindow(&main);
    frmInviaSMTP w;
    w.show();
    const QRect normal = w.geometry();
    w.MakeAllMinimized();
    EXPECT_FALSE(w.cmdMaximize()->isHidden());
    EXPECT_TRUE(w.cmdMinimize()->isHidden());
    EXPECT_LT(w.height(), normal.height());
    // Only X11 lets a window be moved below the screen; elsewhere the main window is minimised.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        EXPECT_TRUE(main.windowState().testFlag(Qt::WindowMinimized));
    }
    w.MakeAllMinimized();  // a second call changes nothing
    w.MakeAllNormal();
    EXPECT_EQ(w.size(), normal.size());
    EXPECT_FALSE(main.windowState().testFlag(Qt::WindowMinimized));
    EXPECT_EQ(main.geometry().size(), QSize(640, 480));
    EXPECT_TRUE(w.cmdMaximize()->isHidden());
    EXPECT_FALSE(w.cmdMinimize()->isHidden());
    frmInviaSMTP::setMainWindow(nullptr);
}

}  // namespace
