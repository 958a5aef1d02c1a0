// The real boxes and windows open over the window they belong to, also when the caller names no
// parent: never in a corner of the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "DialogService.h"

namespace {

class DialogOwner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        main.setGeometry(400, 250, 900, 640);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    }
    // Plays the user: once the box or window is up, notes where it stands and closes it.
    void closeWhenUp()
    {
        QTimer::singleShot(0, &main, [this] {
            QWidget* up = QApplication::activeModalWidget();
            if (!up) {
                closeWhenUp();
                return;
            }
            // As the user sees it, once it has been laid out.
            QTimer::singleShot(100, up, [this, up] {
                owner = up->parentWidget() ? up->parentWidget()->window() : nullptr;
                centre = up->frameGeometry().center();
                size = up->size();
                if (auto* d = qobject_cast<QDialog*>(up)) {
                    d->done(QDialog::Rejected);
                }
            });
        });
    }
    static bool near(const QPoint& a, const QPoint& b) { return (a - b).manhattanLength() < 40; }

    QMainWindow main;
    QtDialogService real;
    QWidget* owner = nullptr;
    QPoint centre;
    QSize size;
};

TEST_F(DialogOwner, ABoxWithoutAParentOpensOverTheProgramsWindow)
{
    DialogService::Message msg;
    msg.icon = DialogService::Icon::Warning;
    msg.text = QStringLiteral("The list could not be read.");
    closeWhenUp();
    real.message(nullptr, msg);
    EXPECT_EQ(owner, &main);
    EXPECT_TRUE(near(centre, main.frameGeometry().center())) << centre.x() << "," << centre.y() << " " << size.width() << "x" << size.height();
}

TEST_F(DialogOwner, AWindowOfOursWithoutAParentOpensOverTheProgramsWindow)
{
    QDialog window;
    window.resize(300, 200);
    new QLabel(QStringLiteral("A window of the program"), &window);
    closeWhenUp();
    real.modalWindow(window);
    EXPECT_TRUE(near(centre, main.frameGeometry().center())) << centre.x() << "," << centre.y() << " " << size.width() << "x" << size.height();
    // At the size it gave itself, not shrunk to its contents.
    EXPECT_EQ(size, QSize(300, 200));
}

// The run asks its first questions before its own window is on screen: a box whose parent is not
// shown opens over the program's window, not around the corner where that window would stand.
TEST_F(DialogOwner, ABoxWhoseParentIsNotOnScreenOpensOverTheProgramsWindow)
{
    QDialog notYetShown;
    notYetShown.setFixedSize(315, 284);
    DialogService::Message msg;
    msg.icon = DialogService::Icon::Question;
    msg.text = QStringLiteral("The message has no subject and no text. Send it all the same?");
    msg.buttons = QMessageBox::Yes | QMessageBox::No;
    closeWhenUp();
    real.message(&notYetShown, msg);
    EXPECT_EQ(owner, &main);
    EXPECT_TRUE(near(centre, main.frameGeometry().center())) << centre.x() << "," << centre.y() << " " << size.width() << "x" << size.height();
}

}  // namespace
