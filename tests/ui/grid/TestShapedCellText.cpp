// A cell drawn through the shaped-text cache looks exactly as the style draws it: the same
// table painted with the cache and with Qt's own delegate gives the same pixels, for plain,
// elided, aligned, coloured and selected cells, and again on a repaint from the cache.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include "ShapedCellText.h"

namespace {

void fill(QStandardItemModel& model)
{
    const QStringList texts = {QStringLiteral("anna@example.com"),
        QStringLiteral("a.very.long.address.that.does.not.fit@subdomain.example.org"),
        QStringLiteral("Zoë Ångström"), QStringLiteral("12,345"), QString()};
    model.setColumnCount(3);
    for (int r = 0; r < texts.size(); ++r) {
        QList<QStandardItem*> row;
        for (int c = 0; c < 3; ++c) {
            auto* item = new QStandardItem(texts.at((r + c) % texts.size()));
            if (c == 1) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            if (c == 2) {
                item->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
            }
            if (r == 2) {
                item->setForeground(QColor(0, 128, 0));
            }
            if (r == 3) {
                item->setBackground(QColor(255, 230, 230));
            }
            row << item;
        }
        model.appendRow(row);
    }
}

QImage paintTable(QStyledItemDelegate* delegate, QStandardItemModel& model)
{
    QTableView view;
    view.setModel(&model);
    view.setItemDelegate(delegate);
    view.setWordWrap(false);  // as the program's grids are
    view.resize(520, 200);
    view.setColumnWidth(0, 160);
    view.setColumnWidth(1, 180);
    view.setColumnWidth(2, 120);
    view.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view.show();
    return view.grab().toImage();
}

}  // namespace

TEST(ShapedCellText, CellsLookAsTheStyleDrawsThemAndARepaintFromTheCacheToo)
{
    QStandardItemModel model;
    fill(model);
    QStyledItemDelegate common;
    const QImage expected = paintTable(&common, model);

    ShapedTextDelegate cached(64);
    EXPECT_EQ(paintTable(&cached, model), expected);
    EXPECT_GT(cached.shapedCells(), 0);
    const qint64 first = cached.shapedCells();
    EXPECT_EQ(paintTable(&cached, model), expected);  // every text now from the cache
    EXPECT_GT(cached.shapedCells(), first);
}
