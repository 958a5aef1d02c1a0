#pragma once

// The side bar of the explorer-bar style: a column of collapsible groups over a gradient, an icon
// set addressed by key, two icon sizes, and a redraw switch for building without flicker.

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QScrollArea>

class ExplorerBarGroup;
class ExplorerBarItem;
class QVBoxLayout;

class ExplorerBar : public QScrollArea
{
    Q_OBJECT
public:
    explicit ExplorerBar(QWidget* parent = nullptr);

    // Icon size indexes: 0 = 16, 1 = 24, 2 = 32, 3 = 48 pixels.
    static int iconPixels(int index);
    void setExpandoIconSize(int index);
    void setTaskItemIconSize(int index);
    int expandoIconSize() const { return m_expandoIconSize; }
    int taskItemIconSize() const { return m_taskItemIconSize; }

    // While off, changes are not drawn; switching it on draws the result.
    void setRedraw(bool on);
    bool redraw() const { return m_redraw; }

    ExplorerBarGroup* addGroup(const QString& key, const QString& title, const QString& iconKey);
    ExplorerBarGroup* group(const QString& key) const;
    QList<ExplorerBarGroup*> groups() const { return m_groups; }

    void addIcon(const QIcon& icon, const QString& key);
    // Loads an icon file into the set; false when it cannot be read.
    bool addIconFile(const QString& file, const QString& key);
    QIcon icon(const QString& key) const { return m_icons.value(key); }

    void setBackColors(const QColor& top, const QColor& bottom);

    // The widget that holds the groups (children such as the details box may live there).
    QWidget* content() const { return m_content; }

Q_SIGNALS:
    void itemClicked(ExplorerBarItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyIconSizes();
    QWidget* m_content;
    QVBoxLayout* m_layout;
    QList<ExplorerBarGroup*> m_groups;
    QHash<QString, QIcon> m_icons;
    int m_expandoIconSize = 3;
    int m_taskItemIconSize = 2;
    bool m_redraw = true;
    QColor m_back1 = QColor(64, 111, 165);
    QColor m_back2 = QColor(255, 255, 255);
};
