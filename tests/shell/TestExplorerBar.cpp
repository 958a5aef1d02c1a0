// The explorer bar on its own: open groups that are taller than the bar.
#include <QApplication>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include "ExplorerBar.h"
#include "ExplorerBarGroup.h"
#include "ExplorerBarItem.h"

namespace {

// Groups are opened only after the bar is on screen, so the test covers a live relayout: the
// content must outgrow the bar and scroll, not squeeze its items.
TEST(ExplorerBar, OpenGroupsTallerThanTheBarScrollItAndKeepTheirItemsWhole)
{
    ExplorerBar bar;
    bar.addIcon(QApplication::style()->standardIcon(QStyle::SP_FileIcon), QStringLiteral("page"));
    // Kept in insertion order: item i of group g sits at index g * 6 + i, 24 in all.
    std::vector<ExplorerBarItem*> items;
    for (int g = 0; g < 4; ++g) {
        ExplorerBarGroup* group = bar.addGroup(
            QStringLiteral("group%1").arg(g), QStringLiteral("Group %1").arg(g), QStringLiteral("page"));
        for (int i = 0; i < 6; ++i) {
            items.push_back(group->addItem(QStringLiteral("item%1_%2").arg(g).arg(i),
                QStringLiteral("Item %1").arg(i), 0, QStringLiteral("page")));
        }
        group->setState(ExplorerBarGroup::Collapsed);
    }
    bar.resize(220, 300);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    for (ExplorerBarGroup* group : bar.groups()) {
        group->setState(ExplorerBarGroup::Expanded);
    }
    // Delivers the layout requests posted by the expansion; without this the sizes read below
    // could still be those of the collapsed groups.
    QCoreApplication::sendPostedEvents();

    EXPECT_GT(bar.verticalScrollBar()->maximum(), 0);
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i]->key().toStdString());
        EXPECT_EQ(items[i]->height(), items[i]->sizeHint().height());
        EXPECT_GE(items[i]->height(), ExplorerBar::iconPixels(bar.taskItemIconSize()));
        // y() is relative to the parent, so only neighbours under the same parent can be compared.
        if (i > 0 && items[i]->parentWidget() == items[i - 1]->parentWidget()) {
            EXPECT_GE(items[i]->y(), items[i - 1]->y() + items[i - 1]->height());
        }
    }
    // The last item is reached by scrolling.
    bar.ensureWidgetVisible(items.back());
    // Viewport coordinates include the scroll offset, so 0 to the viewport's height is exactly the
    // visible span.
    const QPoint inViewport = items.back()->mapTo(bar.viewport(), QPoint(0, 0));
    EXPECT_GE(inViewport.y(), 0);
    EXPECT_LE(inViewport.y() + items.back()->height(), bar.viewport()->height());
}

}  // namespace
