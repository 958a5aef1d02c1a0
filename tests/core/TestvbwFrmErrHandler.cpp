// The real error dialog, shown offscreen.

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "ErrorDialogService.h"
#include "Typing.h"
#include "vbwFrmErrHandler.h"

namespace {

QPushButton* actionButton(QWidget* dialog, int index)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>(QStringLiteral("cmdAction"))) {
        if (b->property("index").toInt() == index) {
            return b;
        }
    }
    return nullptr;
}

// Shows the real dialog through the service and runs `act` on it once it is up and active, as a
// person acts on it once it is in front of them.
ErrorDialogService::Result showAndAct(bool reportPass, const std::function<void(QWidget*)>& act)
{
    QTimer::singleShot(0, [act] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        act(dialog);
    });
    ErrorDialogService::Request request;
    request.shortErrorText =
        QStringLiteral("An unexpected error has occurred in this application: \r\n\r\nError: 5.10\r\n");
    request.reportPass = reportPass;
    return ErrorDialogService::instance().showErrorDialog(request);
}

}  // namespace

TEST(vbwFrmErrHandler, FirstPassShowsTheTextsAndButtons)
{
    vbwFrmErrHandler dialog(QStringLiteral("short text"), false);
    EXPECT_EQ(dialog.findChild<QLabel*>("lblErrorString")->text(), QStringLiteral("short text"));
    EXPECT_TRUE(dialog.findChild<QLabel*>("lblReport")->text().startsWith(QStringLiteral("We are sorry")));
    EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("txtDescribe")->toPlainText(),
        QString::fromLatin1(vbwFrmErrHandler::Placeholder) + QStringLiteral("\n"));
    EXPECT_EQ(actionButton(&dialog, 3)->text(), QStringLiteral("Abort"));
    EXPECT_EQ(actionButton(&dialog, 4)->text(), QStringLiteral("Retry"));
    auto* report = dialog.findChild<QPushButton*>("cmdSendMail");
    EXPECT_EQ(report->text(), QStringLiteral("Report Error"));
    EXPECT_TRUE(report->isEnabled());
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
}

TEST(vbwFrmErrHandler, ReportPassDisablesReportAndEmptiesTheDescription)
{
    vbwFrmErrHandler dialog(QStringLiteral("short text"), true);
    EXPECT_TRUE(dialog.findChild<QLabel*>("lblReport")
                    ->text()
                    .startsWith(QStringLiteral("Thanks for having reported")));
    EXPECT_TRUE(dialog.findChild<QPlainTextEdit*>("txtDescribe")->toPlainText().isEmpty());
    EXPECT_FALSE(dialog.findChild<QPushButton*>("cmdSendMail")->isEnabled());
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST(vbwFrmErrHandler, ButtonsAnswerAbortRetryAndReport)
{
    EXPECT_EQ(showAndAct(false, [](QWidget* d) { Typing::click(actionButton(d, 3)); }).answer, 3);
    EXPECT_EQ(showAndAct(false, [](QWidget* d) { Typing::click(actionButton(d, 4)); }).answer, 4);
    const auto report = showAndAct(false, [](QWidget* d) {
        // The user clicks into the description, types over the placeholder and reports.
        auto* text = d->findChild<QPlainTextEdit*>("txtDescribe");
        Typing::type(text, QStringLiteral("I was"));
        // A menu opens over the box and closes again: the focus comes back, and the person
        // types on where they were.
        QMenu menu(d);
        menu.addAction(QStringLiteral("Copy"));
        menu.popup(text->mapToGlobal(QPoint(10, 10)));
        EXPECT_TRUE(QTest::qWaitFor([&menu] { return menu.isVisible(); }, 2000));
        menu.close();
        EXPECT_TRUE(QTest::qWaitFor([text] { return text->hasFocus(); }, 2000));
        Typing::type(text, QStringLiteral(" sending"));
        EXPECT_EQ(text->toPlainText(), QStringLiteral("I was sending"));
        Typing::click(d->findChild<QPushButton*>("cmdSendMail"));
    });
    EXPECT_EQ(report.answer, 8);
    EXPECT_EQ(report.circumstances, QStringLiteral("I was sending"));
    // The window manager's close (the dialog has no close box) and Esc answer Retry.
    EXPECT_EQ(showAndAct(false, [](QWidget* d) { d->close(); }).answer, 4);
    EXPECT_EQ(showAndAct(false,
                  [](QWidget* d) {
                      QWidget* at = QApplication::focusWidget();
                      QTest::keyClick(at ? at : d, Qt::Key_Escape);
                  })
                  .answer,
        4);
    EXPECT_EQ(showAndAct(true, [](QWidget* d) { Typing::click(actionButton(d, 3)); }).answer, 3);
}
