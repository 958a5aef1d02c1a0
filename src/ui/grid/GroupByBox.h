#pragma once

// The box above a grouping grid that takes dragged column headers: one chip per group, in group
// order, or the box's info text while nothing is grouped. A widget can sit at its right end.

#include <QStringList>
#include <QWidget>

class QHBoxLayout;

class GroupByBox : public QWidget
{
    Q_OBJECT
    // Readable by name for windows that only mimic a grid (they do not link the grid).
    Q_PROPERTY(QColor boxColor READ boxColor WRITE setBoxColor)

public:
    explicit GroupByBox(QWidget* parent = nullptr);

    void setInfoText(const QString& text);
    QString infoText() const { return m_infoText; }
    void setGroupCaptions(const QStringList& captions, const QList<bool>& descending);
    QStringList groupCaptions() const { return m_captions; }
    void setTrailingWidget(QWidget* w);
    void setBoxColor(const QColor& c);
    QColor boxColor() const { return m_boxColor; }

    // The group chip at a point of the box, -1 when none lies there.
    int groupAt(const QPoint& p) const;
    QRect chipRect(int group) const;
    // The group position a drop at `p` would take.
    int dropPosition(const QPoint& p) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // A column header was dropped on the box at group position `position`.
    void columnDropped(int designIndex, int position);
    void chipClicked(int group);
    void mouseReleased(Qt::MouseButton button, const QPoint& pos);

protected:
    void paintEvent(QPaintEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QString m_infoText;
    QStringList m_captions;
    QList<bool> m_descending;
    QColor m_boxColor = QColor(240, 240, 240);
    QColor m_infoColor = QColor(63, 70, 80);
    QHBoxLayout* m_layout = nullptr;
};
