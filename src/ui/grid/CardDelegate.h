#pragma once

// Draws one card of the card view: the title column's value as the card's title, then one line
// per shown column in display order, its caption and its value.

#include <QStyledItemDelegate>

#include <functional>

class CardModel;

class CardDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit CardDelegate(CardModel* cards, QObject* parent = nullptr);

    // Design indexes of the columns a card shows, in display order.
    std::function<QVector<int>()> shownColumns;

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize cardSize(const QFont& font) const;
    // The card's title as painted in `font`'s bold face on `width` pixels: shortened when longer.
    static QString shownTitle(const QFont& font, const QString& title, int width);
    // The width a card gives its title.
    static int titleWidth();

private:
    CardModel* m_cards;
};
