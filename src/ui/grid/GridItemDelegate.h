#pragma once

// Draws the cells of a grouping grid: even and odd row colours, group header rows whose caption
// runs across the whole row, footer rows, and the in-place editors of the column kinds.

#include <QColor>
#include <QStyledItemDelegate>

#include "ShapedCellText.h"

class LazySqlModel;

class GridItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit GridItemDelegate(LazySqlModel* model, QObject* parent = nullptr);

    QColor evenRowColor = QColor(231, 245, 255);
    QColor oddRowColor = Qt::white;
    QColor groupRowColor = QColor(130, 153, 185);
    QColor groupTextColor = Qt::white;
    QColor footerRowColor = QColor(225, 231, 240);

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(
        QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

Q_SIGNALS:
    // The cell of a custom-edit column asked for its editor; the owner edits by its own means.
    void customEditRequested(const QModelIndex& index) const;

private:
    // Draws a data cell; the text of a cell with nothing but text comes from the shaped cache.
    void paintDataCell(QPainter* painter, QStyleOptionViewItem& opt, const QModelIndex& index) const;

    LazySqlModel* m_model;
    ShapedCellText m_cells;
};
