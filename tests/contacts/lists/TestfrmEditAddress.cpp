// The contact dialog: its boxes, the Save switch and its result.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "FieldNames.h"
#include "Typing.h"
#include "frmEditAddress.h"

namespace {

TEST(EditAddress, SaveStartsDisabledAndAnyChangeEnablesIt)
{
    frmEditAddress dlg;
    dlg.show();
    ASSERT_EQ(dlg.txtCampo.size(), 15);
    EXPECT_FALSE(dlg.cmdSaveNames->isEnabled());
    // the user types a letter into a box, then rubs it out
    Typing::type(dlg.txtCampo[7], "x");
    EXPECT_EQ(dlg.txtCampo[7]->text(), "x");
    EXPECT_TRUE(dlg.cmdSaveNames->isEnabled());
    QTest::keyClick(dlg.txtCampo[7], Qt::Key_Backspace);
    EXPECT_EQ(dlg.txtCampo[7]->text(), "");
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
    EXPECT_EQ(dlg.lblEtichetta[0]->text(), "Field 1");  // email
    EXPECT_EQ(dlg.lblEtichetta[1]->text(), "Field 0");  // name
    EXPECT_EQ(dlg.lblEtichetta[2]->text(), "Field 3");  // info1
    EXPECT_EQ(dlg.lblEtichetta[4]->text(), "Field 6");  // info3
    EXPECT_EQ(dlg.lblEtichetta[14]->text(), "Field 16");  // info13
}

// Names the user gave the fields, longer than the designed captions: each stands whole beside its
// box, the boxes end where they did; one too long for half the row is shortened, whole in its tip.
TEST(EditAddress, LongFieldNamesShowWholeBesideTheirBoxes)
{
    const auto saved = Module1::FieldCaptions;
    const auto restore = qScopeGuard([&] { Module1::FieldCaptions = saved; });
    for (int i = 0; i < 17; ++i) {
        Module1::FieldCaptions[size_t(i)] = QString("Field %1").arg(i);
    }
    Module1::FieldCaptions[3] = "Customer since";
    Module1::FieldCaptions[4] = "Preferred shop location";
    Module1::FieldCaptions[5] = "Loyalty card number";
    Module1::FieldCaptions[6] = QString("A name the user made far too long to stand beside its box at all");
    Module1::FieldCaptions[7] = "Sales & Marketing & Support";  // the widest, its "&"s shown
    frmEditAddress dlg;
    dlg.show();
    const int boxRight = dlg.txtCampo[0]->geometry().right();
    for (int i = 0; i < 15; ++i) {
        const QLabel* l = dlg.lblEtichetta[i];
        const QString caption = Module1::FieldCaptions[size_t(frmEditAddress::captionIndexOfBox(i))];
        SCOPED_TRACE(caption.toStdString());
        EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->contentsRect().width());
        EXPECT_LT(l->geometry().right(), dlg.txtCampo[i]->x());
        EXPECT_EQ(dlg.txtCampo[i]->geometry().right(), boxRight);
        EXPECT_LE(boxRight, dlg.width());
        if (frmEditAddress::captionIndexOfBox(i) == 6) {
            EXPECT_TRUE(l->text().endsWith(QChar(0x2026)));
            EXPECT_EQ(l->toolTip(), caption);
        } else {
            EXPECT_EQ(l->text(), caption);
            EXPECT_TRUE(l->toolTip().isEmpty());
        }
    }
}

TEST(EditAddress, SaveGivesOkAndCancelEnterEscapeDoNot)
{
    frmEditAddress dlg;
    QTimer::singleShot(0, &dlg, [&] {
        QTest::keyClick(dlg.txtCampo[0], Qt::Key_Return);
        QTest::keyClick(dlg.txtCampo[0], Qt::Key_Escape);
        EXPECT_TRUE(dlg.isVisible());
        Typing::type(dlg.txtCampo[0], "typed@example.com");
        EXPECT_EQ(dlg.txtCampo[0]->text(), "typed@example.com");
        Typing::click(dlg.cmdSaveNames);
    });
    dlg.exec();
    EXPECT_EQ(dlg.Tag(), "OK");
    EXPECT_EQ(dlg.values()[0], "typed@example.com");

    frmEditAddress cancelled;
    QTimer::singleShot(0, &cancelled, [&] {
        Typing::type(cancelled.txtCampo[0], "x");
        Typing::click(cancelled.cmdAnnulla);
    });
    cancelled.exec();
    EXPECT_EQ(cancelled.Tag(), "");
}

}  // namespace
