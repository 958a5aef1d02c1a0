/*
 * Stacks groups in a scrolling column on one content widget, supplies them with icons and pixel
 * sizes, and paints the gradient behind them. The icon set lives here and is read when a group or
 * item is added, so icons have to be in the set before the groups and items that name them. Clicks
 * pass from item to group and leave through the bar's own itemClicked signal.
 */
#include "ExplorerBar.h"

#include <QEvent>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "ExplorerBarGroup.h"
#include "ExplorerBarItem.h"

ExplorerBar::ExplorerBar(QWidget* parent)
    : QScrollArea(parent)
    , m_content(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    m_content->setObjectName(QStringLiteral("ExplorerBarContent"));
    m_content->installEventFilter(this);
    m_layout = new QVBoxLayout(m_content);
    // margin 8 and post-spacing 10, as the bar was set up
    m_layout->setContentsMargins(8, 8, 8, 8);
    m_layout->setSpacing(10);
    m_layout->addStretch(1);
    setWidget(m_content);
}

int ExplorerBar::iconPixels(int index)
{
    switch (index) {
    case 0:
        return 16;
    case 1:
        return 24;
    case 2:
        return 32;
    // Any index outside 0 to 2, negative ones included, ends up as 48.
    default:
        return 48;
    }
}

void ExplorerBar::setExpandoIconSize(int index)
{
    m_expandoIconSize = index;
    applyIconSizes();
}

void ExplorerBar::setTaskItemIconSize(int index)
{
    m_taskItemIconSize = index;
    applyIconSizes();
}

void ExplorerBar::applyIconSizes()
{
    for (ExplorerBarGroup* g : m_groups) {
        g->setIconSizes(iconPixels(m_expandoIconSize), iconPixels(m_taskItemIconSize));
    }
}

void ExplorerBar::setRedraw(bool on)
{
    m_redraw = on;
    setUpdatesEnabled(on);
    if (on) {
        m_layout->invalidate();
        update();
    }
}

ExplorerBarGroup* ExplorerBar::addGroup(const QString& key, const QString& title, const QString& iconKey)
{
    auto* g = new ExplorerBarGroup(key, title, iconKey, m_content);
    // Lets the group fetch icons for items added later. Capturing the bar is sound because the
    // group is a child of the content widget, which the bar owns.
    g->m_iconLookup = [this](const QString& k) { return icon(k); };
    g->setHeaderIcon(icon(iconKey));
    g->setIconSizes(iconPixels(m_expandoIconSize), iconPixels(m_taskItemIconSize));
    // The constructor's stretch stays last and pushes the groups to the top: with it and two
    // groups the count is 3, so a third group goes in at 2.
    m_layout->insertWidget(m_layout->count() - 1, g);
    m_groups.append(g);
    connect(g, &ExplorerBarGroup::itemClicked, this, &ExplorerBar::itemClicked);
    return g;
}

ExplorerBarGroup* ExplorerBar::group(const QString& key) const
{
    for (ExplorerBarGroup* g : m_groups) {
        if (g->key() == key) {
            return g;
        }
    }
    return nullptr;
}

void ExplorerBar::addIcon(const QIcon& icon, const QString& key)
{
    m_icons.insert(key, icon);
}

bool ExplorerBar::addIconFile(const QString& file, const QString& key)
{
    if (!QFileInfo(file).isFile()) {
        return false;
    }
    const QIcon icon(file);
    // An icon made from a file that is no readable image need not be null, so the list of sizes is
    // checked as well.
    if (icon.isNull() || icon.availableSizes().isEmpty()) {
        return false;
    }
    m_icons.insert(key, icon);
    return true;
}

void ExplorerBar::setBackColors(const QColor& top, const QColor& bottom)
{
    m_back1 = top;
    m_back2 = bottom;
    m_content->update();
}

bool ExplorerBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && event->type() == QEvent::Paint) {
        QPainter p(m_content);
        QLinearGradient g(0, 0, 0, m_content->height());
        g.setColorAt(0, m_back1);
        g.setColorAt(1, m_back2);
        p.fillRect(m_content->rect(), g);
        // Returning false lets the content widget's normal painting go on over the gradient.
        return false;
    }
    return QScrollArea::eventFilter(watched, event);
}
