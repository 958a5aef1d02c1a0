#pragma once

// The text of an item view's cell drawn as the style draws it, but shaped once: the common way
// lays a cell's text out several times a paint (its size, its eliding, its drawing). A repaint of
// the same cell draws the prepared glyphs. Only a cell with nothing but one left-aligned line of
// text, neither focused nor edited, in a style that draws item texts the common way, is drawn
// here; the owner hands every other cell to the style.

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>
#include <QStyledItemDelegate>

class ShapedCellText
{
public:
    // At most `kept` shaped texts are kept; beyond that the cache starts afresh.
    explicit ShapedCellText(qsizetype kept)
        : m_kept(kept)
    {
    }

    // Draws the cell of `opt` (already filled by the delegate's initStyleOption): the background
    // and selection by the style, the text shaped once. False, with nothing drawn, for a cell
    // that is no plain line of text.
    bool paint(QPainter* painter, const QStyleOptionViewItem& opt) const;

private:
    struct Shaped
    {
        QStaticText text;
        qreal width = 0;
    };
    struct Key
    {
        QString text;
        int width = 0;
        int flags = 0;  // alignment, elide mode and direction
        bool operator==(const Key& o) const { return width == o.width && flags == o.flags && text == o.text; }
    };
    friend size_t qHash(const Key& k, size_t seed) { return qHashMulti(seed, k.text, k.width, k.flags); }

    const Shaped& shaped(const QStyleOptionViewItem& opt, int width) const;

    const qsizetype m_kept;
    mutable QHash<Key, Shaped> m_shaped;
    mutable QFont m_font;
};

// An item delegate that draws every plain cell through a ShapedCellText and the others through
// the style.
class ShapedTextDelegate : public QStyledItemDelegate
{
public:
    explicit ShapedTextDelegate(qsizetype kept, QObject* parent = nullptr)
        : QStyledItemDelegate(parent)
        , m_cells(kept)
    {
    }

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The cells drawn from shaped texts so far.
    qint64 shapedCells() const { return m_shapedCells; }

private:
    ShapedCellText m_cells;
    mutable qint64 m_shapedCells = 0;
};
