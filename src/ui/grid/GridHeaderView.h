#pragma once

// The column header of a grouping grid: sections move and sort as usual; a header dragged down or
// up out of the header starts a drag that the group-by box takes. A caption wider than its
// section ends in an ellipsis (the whole caption is the section's tooltip).

#include <QHeaderView>

class GridHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    // The MIME type of a dragged column: its design index as decimal text.
    static constexpr const char* MimeType = "application/x-velmora-grid-column";

    explicit GridHeaderView(QWidget* parent = nullptr);

    // Maps a logical section to the design index carried by the drag.
    std::function<int(int logical)> designIndexOf;

protected:
    // A header that does not highlight the sections of the selection has nothing to repaint
    // when the selection changes.
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    // Nor when the current cell moves: its repaint of the old and new sections would lay the
    // header out at once (after a refetch, before the view's own layout), for nothing to show.
    void currentChanged(const QModelIndex& current, const QModelIndex& old) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    int m_pressed = -1;
    QPoint m_pressPos;
};
