// The frame of the tracking service's dialogs: a fixed white dialog with the banner at its head,
// and the row of buttons at its foot that a click works.

#include <QDialog>
#include <QFrame>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "ServiceBanner.h"
#include "ServiceDialog.h"
#include "ShellGlobals.h"

// Builds a sample dialog from the three helpers of ServiceDialog, shows it, and then checks its
// names, sizes and positions. The helpers create the widgets but connect nothing, so the test
// wires Cancel to reject() itself. The real click at the end needs the window to be on screen,
// which is why the test first waits for it.
TEST(ServiceDialog, FramesAFixedWhiteDialogUnderTheBannerWithItsButtonRowAtTheFoot)
{
    QDialog dialog;
    const QString more = QStringLiteral(" QWidget#picStep { background: white; }");
    ServiceBanner* banner =
        ServiceDialog::frame(&dialog, QStringLiteral("frmSample"), QStringLiteral("Sample"), 4110, more);
    QFrame* rule = ServiceDialog::rule(&dialog);
    QPushButton* ok = ServiceDialog::button(&dialog, QStringLiteral("OK"), QStringLiteral("cmdOK"), 3000);
    QPushButton* cancel =
        ServiceDialog::button(&dialog, QStringLiteral("Cancel"), QStringLiteral("cmdAnnulla"), 4560);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    EXPECT_EQ(dialog.objectName(), QStringLiteral("frmSample"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Sample"));
    // The height comes from the 4110 passed to frame(); the width of 6255 is frame()'s own. Both
    // go through Shell::px.
    EXPECT_EQ(dialog.size(), QSize(Shell::px(6255), Shell::px(4110)));
    // Equal minimum and maximum sizes are what keep a Qt window from being resized.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    // The extra rules are appended as they are, so the caller supplies the separating blank.
    EXPECT_EQ(dialog.styleSheet(),
        QStringLiteral("frmSample { background: white; } QWidget#picStep { background: white; }"));

    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->parentWidget(), &dialog);
    EXPECT_EQ(banner->geometry(), QRect(0, 0, Shell::px(6255), Shell::px(795)));

    EXPECT_EQ(rule->frameShape(), QFrame::HLine);
    EXPECT_LT(rule->geometry().bottom(), ok->geometry().top());
    EXPECT_EQ(ok->objectName(), QStringLiteral("cmdOK"));
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_EQ(ok->y(), cancel->y());
    EXPECT_LT(ok->geometry().right(), cancel->x());
    EXPECT_LE(cancel->geometry().right(), dialog.width());
    EXPECT_LE(cancel->geometry().bottom(), dialog.height());

    // The spy must exist before the click, or it would miss the signal.
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_FALSE(dialog.isVisible());
}
