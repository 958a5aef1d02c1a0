// The page frame on a real page widget: the parts every page shows, their order on screen (the
// band under every control of the page), the list picker and toolbar rows, and texts that show whole.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include "CaptionFit.h"
#include "PageFrame.h"
#include "ShellGlobals.h"

namespace {

using Shell::px;

// A control under `w`'s centre that is `w` itself or one of its children.
bool onTop(QWidget* page, QWidget* w)
{
    QWidget* hit = page->childAt(w->mapTo(page, w->rect().center()));
    return hit == w || w->isAncestorOf(hit);
}

PageFrame::Head head(const QString& title = QStringLiteral("Mailing history"))
{
    return {
        QStringLiteral("Newsletter program"), title, QApplication::style()->standardIcon(QStyle::SP_DirIcon)};
}

}  // namespace

TEST(PageFrameTest, BuildsTheHeadOfAPageUnderItsOwnControls)
{
    QWidget page;
    page.resize(900, 600);
    // A control made before the frame stays above the band, as one made after it.
    auto* early = new QToolButton(&page);
    early->setGeometry(px(4440), px(240), px(1575), px(615));
    auto* frame = new PageFrame(&page, head());
    auto* late = new QToolButton(&page);
    late->setGeometry(px(6120), px(240), px(1575), px(615));
    page.show();

    EXPECT_EQ(PageFrame::of(&page), frame);
    EXPECT_EQ(page.findChild<QWidget*>(QStringLiteral("imgBack")), frame->band());
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("Image1")), frame->picture());
    EXPECT_FALSE(frame->picture()->pixmap().isNull());
    EXPECT_EQ(
        page.findChild<QLabel*>(QStringLiteral("Label1"))->text(), QStringLiteral("Newsletter program"));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("Label2"))->text(), QStringLiteral("Mailing history"));
    ASSERT_NE(page.findChild<QWidget*>(QStringLiteral("Line1")), nullptr);
    EXPECT_TRUE(page.autoFillBackground());
    EXPECT_EQ(page.palette().color(QPalette::Window), QColor(Qt::white));

    for (QWidget* w : {static_cast<QWidget*>(early), static_cast<QWidget*>(late),
             static_cast<QWidget*>(frame->picture()), static_cast<QWidget*>(frame->title())}) {
        EXPECT_TRUE(onTop(&page, w)) << w->objectName().toStdString();
    }
    // The band runs under the title and below the heading, and follows the page's width.
    EXPECT_LT(frame->heading()->geometry().bottom(), frame->title()->geometry().top());
    EXPECT_TRUE(frame->band()->geometry().contains(frame->title()->geometry()));
    frame->fitWidth(2000);
    EXPECT_EQ(frame->band()->width(), 2000);
}

TEST(PageFrameTest, APageWithoutAPictureHasNone)
{
    QWidget page;
    auto* frame = new PageFrame(&page, {QStringLiteral("Heading"), QStringLiteral("Title"), QIcon()});
    EXPECT_EQ(frame->picture(), nullptr);
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("Image1")), nullptr);
    EXPECT_EQ(PageFrame::of(nullptr), nullptr);
    QWidget bare;
    EXPECT_EQ(PageFrame::of(&bare), nullptr);
}

TEST(PageFrameTest, TheListPickerAndItsCaptionStandAboveTheBand)
{
    QWidget page;
    page.resize(900, 600);
    auto* combo = new QComboBox(&page);  // made before the band, as the list pages make it
    combo->addItem(QStringLiteral("Newsletter"));
    auto* frame = new PageFrame(&page, head());
    QLabel* caption = frame->listPicker(combo, {120, 1020, 5715, 315}, QStringLiteral("List:"), {120, 780});
    page.show();

    EXPECT_EQ(combo->objectName(), QStringLiteral("cboList"));
    EXPECT_FALSE(combo->isEditable());
    EXPECT_EQ(combo->geometry(), QRect(px(120), px(1020), px(5715), px(315)));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->objectName(), QStringLiteral("Label3"));
    EXPECT_EQ(caption->pos(), QPoint(px(120), px(780)));
    EXPECT_TRUE(onTop(&page, combo));
    EXPECT_TRUE(frame->texts().contains(caption));

    auto* other = new QComboBox(&page);
    EXPECT_EQ(frame->listPicker(other, {120, 1400, 2000, 315}), nullptr);
}

TEST(PageFrameTest, AToolbarRowHasItsCaptionAndItsPanelBehindTheButtons)
{
    QWidget page;
    page.resize(900, 600);
    auto* frame = new PageFrame(&page, head());
    const PageFrame::Toolbar row = frame->toolbar("picToolbar", {120, 1020, 3855, 855},
        QStringLiteral("Commands"), "Label3", {0, 180, 3855, 615}, "Shape1");
    auto* button = new QToolButton(row.strip);
    button->setGeometry(px(60), px(240), px(495), px(435));
    const PageFrame::Toolbar bare = frame->toolbar(
        "picListToolbar", {6780, 900, 2760, 615}, QString(), nullptr, {0, 0, 1695, 555}, "Shape2");
    page.show();

    EXPECT_EQ(row.strip->objectName(), QStringLiteral("picToolbar"));
    EXPECT_EQ(row.strip->geometry(), QRect(px(120), px(1020), px(3855), px(855)));
    EXPECT_EQ(row.caption->objectName(), QStringLiteral("Label3"));
    EXPECT_EQ(row.caption->text(), QStringLiteral("Commands"));
    EXPECT_EQ(row.panel->objectName(), QStringLiteral("Shape1"));
    EXPECT_EQ(row.panel->parentWidget(), row.strip);
    EXPECT_TRUE(onTop(&page, button));
    EXPECT_TRUE(onTop(&page, row.caption));
    EXPECT_EQ(bare.caption, nullptr);
    EXPECT_EQ(bare.panel->objectName(), QStringLiteral("Shape2"));
    EXPECT_TRUE(frame->texts().contains(row.caption));
}

// Every case is a title a translation may bring: after fitTexts the heading and title show whole.
TEST(PageFrameTest, FittedTextsShowWhole)
{
    const QString titles[] = {QStringLiteral("#71"), QStringLiteral("Verlauf der versendeten Rundschreiben"),
        QStringLiteral("Historique des envois de la lettre d'information")};
    for (const QString& title : titles) {
        QWidget page;
        page.resize(1200, 600);
        auto* frame = new PageFrame(&page, head(QStringLiteral("#71")));
        frame->title()->setText(title);  // as the language loader replaces the reference
        frame->fitTexts();
        // Measured before the page is shown: what a layout pass reads before the first paint.
        for (QWidget* w : frame->texts()) {
            EXPECT_TRUE(CaptionFit::fits(w)) << title.toStdString() << " " << w->objectName().toStdString();
        }
    }
}
