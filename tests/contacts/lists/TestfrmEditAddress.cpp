// The contact dialog: its boxes, the Save switch and its result.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "FieldNames.h"
#include "frmEditAddress.h"

namespace {

TEST(EditAddress, SaveStartsDisabledAndAnyChangeEnablesIt)
{
    frmEditAddress dlg;
    ASSERT_EQ(dlg.txtCampo.size(), 15);
    EXPECT_FALSE(dlg.cmdSaveNames->isEnabled());
    dlg.txtCampo[7]->setText("x");
    EXPECT_TRUE(dlg.cmdSaveNames->isEnabled());
    dlg.txtCampo[7]->clear();
    EXPECT_TRUE(dlg.cmdSaveNames->isEnabled());  // nothing disables it again

    // filled by an edit command: opens with Save on, unless every value is empty
    frmEditAddress edit;
    std::array<QString, 15> v{};
    v[0] = "a@example.com";
    v[14] = "last";
    edit.setValues(v);
    EXPECT_TRUE(edit.cmdSaveNames->isEnabled());
    EXPECT_EQ(edit.values(), v);
    frmEditAddress empty;
    empty.setValues({});
    EXPECT_FALSE(empty.cmdSaveNames->isEnabled());
}

TEST(EditAddress, LabelsAreTheUsersFieldNames)
{
    for (int i = 0; i < 17; ++i) {
        Module1::FieldCaptions[size_t(i)] = QString("Field %1").arg(i);
    }
    frmEditAddress dlg;
    EXPECT_EQ(dlg.lblEtichetta[0]->text(), "Field 1");   // email
    EXPECT_EQ(dlg.lblEtichetta[1]->text(), "Field 0");   // name
    EXPECT_EQ(dlg.lblEtichetta[2]->text(), "Field 3");   // info1
    EXPECT_EQ(dlg.lblEtichetta[4]->text(), "Field 6");   // info3
    EXPECT_EQ(dlg.lblEtichetta[14]->text(), "Field 16"); // info13
}

TEST(EditAddress, SaveGivesOkAndCancelEnterEscapeDoNot)
{
    frmEditAddress dlg;
    QTimer::singleShot(0, &dlg, [&] {
        QTest::keyClick(dlg.txtCampo[0], Qt::Key_Return);
        QTest::keyClick(dlg.txtCampo[0], Qt::Key_Escape);
        EXPECT_TRUE(dlg.isVisible());
        dlg.txtCampo[0]->setText("typed@example.com");
        dlg.cmdSaveNames->click();
    });
    dlg.exec();
    EXPECT_EQ(dlg.Tag(), "OK");
    EXPECT_EQ(dlg.values()[0], "typed@example.com");

    frmEditAddress cancelled;
    QTimer::singleShot(0, &cancelled, [&] {
        cancelled.txtCampo[0]->setText("x");
        cancelled.cmdAnnulla->click();
    });
    cancelled.exec();
    EXPECT_EQ(cancelled.Tag(), "");
}

}  // namespace
