#pragma once

// One collapsible group of the explorer bar: a header band with icon, title and glyph, and a body
// holding the group's items. Several groups can be open at once.

#include <QColor>
#include <QIcon>
#include <QList>
#include <QWidget>

#include <functional>

class ExplorerBarItem;
class QVBoxLayout;

class ExplorerBarGroup : public QWidget
{
    Q_OBJECT
public:
    enum State { Collapsed = 0, Expanded = 1 };

    // The eight colour settings of a group.
    struct Colors
    {
        QColor headerLeft, headerRight;
        QColor bodyTop, bodyBottom;
        QColor headerText, headerTextHover;
        QColor itemText, itemTextHover;
    };

    ExplorerBarGroup(
        const QString& key, const QString& title, const QString& iconKey, QWidget* parent = nullptr);

    QString key() const { return m_key; }
    QString title() const { return m_title; }
    QString iconKey() const { return m_iconKey; }

    void setColors(const Colors& colors);
    const Colors& colors() const { return m_colors; }
    void setOverlayKey(const QString& key) { m_overlayKey = key; }
    QString overlayKey() const { return m_overlayKey; }

    int state() const { return m_state; }
    void setState(int state);

    ExplorerBarItem* addItem(const QString& key, const QString& text, int kind, const QString& iconKey);
    ExplorerBarItem* item(const QString& key) const;
    QList<ExplorerBarItem*> items() const { return m_items; }

    // Icon sizes in pixels; the bar passes them on.
    void setIconSizes(int headerSize, int itemSize);
    void setHeaderIcon(const QIcon& icon)
    {
        m_icon = icon;
        update();
    }

    QWidget* body() const { return m_body; }

Q_SIGNALS:
    void itemClicked(ExplorerBarItem* item);
    void stateChanged(int state);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int headerHeight() const;
    QString m_key;
    QString m_title;
    QString m_iconKey;
    QString m_overlayKey;
    QIcon m_icon;
    Colors m_colors;
    int m_state = Expanded;
    int m_headerIconSize = 48;
    int m_itemIconSize = 32;
    bool m_hover = false;
    QWidget* m_body;
    QVBoxLayout* m_bodyLayout;
    QList<ExplorerBarItem*> m_items;
    std::function<QIcon(const QString&)> m_iconLookup;  // the bar's icon set

    friend class ExplorerBar;
};
