/*
 * Wraps a QSystemTrayIcon and a popup menu, and turns their Qt signals into the events of
 * ISysTray. The position of an entry in m_items is the menu index the owner works with, and each
 * entry pairs a key with an action owned by the menu. Item 0 is created in the constructor and is
 * not removed while the object lives, so the vector is never empty afterwards. Changes of the
 * default item go through markDefault, which brings the menu's look in line with
 * m_defaultMenuIndex.
 */
#include "frmSysTray.h"

#include <QCursor>
#include <QFont>
#include <QMenu>

#include "ErrorTrap.h"

frmSysTray::frmSysTray(const QIcon& icon, QObject* parent)
    : ISysTray(parent)
    , m_icon(std::make_unique<QSystemTrayIcon>(icon))
    , m_menu(std::make_unique<QMenu>())
    , m_iconImage(icon)
{
    VBW_PROC("frmSysTray", "Form_Load");
    setObjectName(QStringLiteral("frmSysTray"));
    m_menu->setObjectName(QStringLiteral("mnuPopup"));
    m_balloonTimer.setSingleShot(true);
    // QSystemTrayIcon signals a click on its message but not its expiry, so this timer stands in
    // for the expiry.
    connect(&m_balloonTimer, &QTimer::timeout, this, [this] { Q_EMIT BalloonTimeOut(); });
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, &frmSysTray::Form_MouseMove);
    connect(m_icon.get(), &QSystemTrayIcon::messageClicked, this, [this] {
        // Stopped first, so that a clicked balloon does not report a time-out as well.
        m_balloonTimer.stop();
        Q_EMIT BalloonClicked();
    });
    // Item 0 is there from the start, empty, until the first AddMenuItem names it.
    QAction* first = m_menu->addAction(QString());
    first->setObjectName(QStringLiteral("mnuSysTray"));
    first->setProperty("index", 0);
    // The action is captured, not an index; its position is looked up when the click comes.
    connect(first, &QAction::triggered, this, [this, first] { mnuSysTray_Click(first); });
    m_items.push_back({QString(), first});
    markDefault();
    m_toolTip = fileDescription().left(MaxToolTip);
    m_icon->setToolTip(m_toolTip);
    m_icon->show();
}

// Takes the icon off the screen while the members are still alive; the unique_ptrs then free the
// menu and the icon.
frmSysTray::~frmSysTray()
{
    VBW_PROC("frmSysTray", "Form_QueryUnload");
    m_icon->hide();
}

QString frmSysTray::fileDescription()
{
    return QStringLiteral("Velmora");
}

bool frmSysTray::isIconShown() const
{
    return m_icon->isVisible();
}

// Records the request, then shows it if the desktop can. The record and the counter change even
// when nothing appears, so BalloonShow, not balloonCount, tells that a balloon was handed to the
// desktop.
void frmSysTray::ShowBalloonTip(const QString& sMessage, const QString& sTitle, int eIcon, int lTimeOutMs)
{
    VBW_PROC("frmSysTray", "ShowBalloonTip", VBW_ARG(sMessage), VBW_ARG(sTitle), VBW_ARG(eIcon),
        VBW_ARG(lTimeOutMs));
    // An empty message or title keeps the text of the previous balloon, while icon and time-out
    // are replaced each time. A message of 300 characters is cut to its first 255.
    if (!sMessage.isEmpty()) {
        m_balloon.message = sMessage.left(MaxBalloonText);
    }
    if (!sTitle.isEmpty()) {
        m_balloon.title = sTitle.left(MaxBalloonTitle);
    }
    m_balloon.icon = eIcon;
    m_balloon.timeoutMs = lTimeOutMs;
    ++m_balloonCount;
    QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
    // 1, 2 and 3 choose the information, warning and critical icons; other values show none.
    switch (eIcon) {
    case 1:
        icon = QSystemTrayIcon::Information;
        break;
    case 2:
        icon = QSystemTrayIcon::Warning;
        break;
    case 3:
        icon = QSystemTrayIcon::Critical;
        break;
    default:
        break;
    }
    if (QSystemTrayIcon::supportsMessages() && m_icon->isVisible()) {
        m_icon->showMessage(m_balloon.title, m_balloon.message, icon, lTimeOutMs);
        Q_EMIT BalloonShow();
        // A time-out of zero or less does not start the timer. Starting it while it still runs for
        // an earlier balloon restarts it, so two quick balloons give one BalloonTimeOut.
        if (lTimeOutMs > 0) {
            m_balloonTimer.start(lTimeOutMs);
        }
    }
}

void frmSysTray::setToolTip(const QString& sTip)
{
    VBW_PROC("frmSysTray", "ToolTip[Let]", VBW_ARG(sTip));
    if (sTip.isEmpty()) {
        return;  // an empty text leaves the tooltip as it was
    }
    m_toolTip = sTip.left(MaxToolTip);
    m_icon->setToolTip(m_toolTip);
}

void frmSysTray::setIconHandle(const QIcon& hIcon)
{
    VBW_PROC("frmSysTray", "IconHandle[Let]");
    // Copies of one QIcon share a cache key, so setting the same icon again does nothing. Two
    // icons loaded separately from one file have different keys and count as a change.
    if (hIcon.cacheKey() == m_iconImage.cacheKey()) {
        return;
    }
    m_iconImage = hIcon;
    m_icon->setIcon(hIcon);
}

bool frmSysTray::ValidIndex(int lIndex) const
{
    return lIndex >= 0 && lIndex < int(m_items.size());
}

// Returns the index of the item it filled: 0 for the first call, which reuses the empty item made
// by the constructor, then 1, 2 and so on. m_bMenuItem0Used is never reset, so after
// RemoveMenuItem(0) the next call still appends.
int frmSysTray::AddMenuItem(const QString& sCaption, const QString& sKey, bool bDefault)
{
    VBW_PROC("frmSysTray", "AddMenuItem", VBW_ARG(sCaption), VBW_ARG(sKey), VBW_ARG(bDefault));
    int index = 0;
    if (!m_bMenuItem0Used) {
        m_bMenuItem0Used = true;
    } else {
        index = int(m_items.size());
        QAction* action = m_menu->addAction(QString());
        action->setObjectName(QStringLiteral("mnuSysTray"));
        action->setProperty("index", index);
        connect(action, &QAction::triggered, this, [this, action] { mnuSysTray_Click(action); });
        m_items.push_back({QString(), action});
    }
    // Taken only after the push_back above, which may move the vector's storage and would leave an
    // earlier reference dangling.
    Item& item = m_items[size_t(index)];
    item.action->setVisible(true);
    item.key = sKey;
    item.action->setText(sCaption);
    // A true bDefault replaces the earlier default; false leaves it as it was.
    if (bDefault) {
        m_defaultMenuIndex = index;
        markDefault();
    }
    return index;
}

void frmSysTray::EnableMenuItem(int lIndex, bool bState)
{
    VBW_PROC("frmSysTray", "EnableMenuItem", VBW_ARG(lIndex), VBW_ARG(bState));
    if (ValidIndex(lIndex)) {
        m_items[size_t(lIndex)].action->setEnabled(bState);
    }
}

void frmSysTray::RemoveMenuItem(int iIndex)
{
    VBW_PROC("frmSysTray", "RemoveMenuItem", VBW_ARG(iIndex));
    if (!ValidIndex(iIndex)) {
        return;
    }
    if (iIndex == 0) {
        m_items[0].action->setText(QString());
        return;
    }
    // Captions and keys move, the actions stay in place, so an action's position and its "index"
    // property go on matching. With A, B, C, D, removing 1 gives A, C, D on the first three
    // actions, and the fourth is deleted.
    for (size_t i = size_t(iIndex) + 1; i < m_items.size(); ++i) {
        m_items[i - 1].action->setText(m_items[i].action->text());
        m_items[i - 1].key = m_items[i].key;
    }
    QAction* last = m_items.back().action;
    m_items.pop_back();
    // The action leaves m_items and the menu before it is deleted, so neither is left with a dead
    // pointer when markDefault walks the items.
    m_menu->removeAction(last);
    delete last;
    markDefault();
}

void frmSysTray::setDefaultMenuIndex(int lIndex)
{
    VBW_PROC("frmSysTray", "DefaultMenuIndex[Let]", VBW_ARG(lIndex));
    m_defaultMenuIndex = ValidIndex(lIndex) ? lIndex : 0;
    markDefault();
}

// Visits every item, since the earlier default must lose its bold type as the new one gets it.
// With an index out of range no item is bold and the menu has no default action.
void frmSysTray::markDefault()
{
    QAction* chosen = ValidIndex(m_defaultMenuIndex) ? m_items[size_t(m_defaultMenuIndex)].action : nullptr;
    for (const Item& item : m_items) {
        QFont f = item.action->font();
        f.setBold(item.action == chosen);
        item.action->setFont(f);
    }
    m_menu->setDefaultAction(chosen);
}

// Opens the menu with the default item at the mouse position, which is why a valid default is
// required.
void frmSysTray::ShowMenu()
{
    VBW_PROC("frmSysTray", "ShowMenu");
    // RemoveMenuItem does not adjust the default index: with three items and default 2, removing
    // one leaves only 0 and 1, and this throws until a valid default is set.
    if (!ValidIndex(m_defaultMenuIndex)) {
        throw RuntimeError(9, QStringLiteral("Subscript out of range"));
    }
    // Non-blocking: the menu closes by itself when the user clicks elsewhere.
    m_menu->popup(QCursor::pos(), m_items[size_t(m_defaultMenuIndex)].action);
    m_menu->activateWindow();
}

QAction* frmSysTray::menuItem(int index) const
{
    return ValidIndex(index) ? m_items[size_t(index)].action : nullptr;
}

QString frmSysTray::menuKey(int index) const
{
    return ValidIndex(index) ? m_items[size_t(index)].key : QString();
}

// Reports the position and key the item has at the moment of the click; an action not in m_items
// raises nothing.
void frmSysTray::mnuSysTray_Click(QAction* action)
{
    VBW_PROC("frmSysTray", "mnuSysTray_Click");
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].action == action) {
            Q_EMIT MenuClick(int(i), m_items[i].key);
            return;
        }
    }
}

// Qt reports a finished activation, not a press and a release, so both events are raised here one
// after the other.
void frmSysTray::Form_MouseMove(QSystemTrayIcon::ActivationReason reason)
{
    VBW_PROC("frmSysTray", "Form_MouseMove");
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        Q_EMIT SysTrayMouseDown(1);
        Q_EMIT SysTrayMouseUp(1);
        break;
    case QSystemTrayIcon::Context:
        Q_EMIT SysTrayMouseDown(2);
        Q_EMIT SysTrayMouseUp(2);
        break;
    case QSystemTrayIcon::DoubleClick:
        Q_EMIT SysTrayDoubleClick(1);
        break;
    default:
        break;
    }
}
