/*
 * Wraps a notification-area icon and its menu, and turns Qt's clicks into signals for the owner.
 * AddMenuItem fills the menu and shows the icon with the first item; a chosen item comes back as
 * MenuClick with its index and key. The menu is not attached to the icon, so it opens only through
 * ShowMenu, for instance in answer to SysTrayMouseDown(2).
 */
#include "frmSysTray.h"
#include "ErrorTrap.h"

#include <QAction>
#include <QCursor>
#include <QFont>
#include <QMenu>

frmSysTray::frmSysTray(const QIcon& icon, QObject* parent)
    : QObject(parent), m_icon(std::make_unique<QSystemTrayIcon>(icon)), m_menu(std::make_unique<QMenu>())
{
    setObjectName(QStringLiteral("frmSysTray"));
    m_menu->setObjectName(QStringLiteral("mnuSysTray"));
    // The program's description is the first tooltip, until the owner sets its own.
    m_icon->setToolTip(QStringLiteral("Velmora"));
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, &frmSysTray::onActivated);
}

frmSysTray::~frmSysTray()
{
    m_icon->hide();
}

int frmSysTray::AddMenuItem(const QString& sCaption, const QString& sKey, bool bDefault)
{
    VBW_PROC("frmSysTray", "AddMenuItem");
    QAction* action = m_menu->addAction(sCaption);
    // The count before appending is the item's position in both the key list and the menu, which
    // menuItem relies on.
    const int index = m_keys.size();
    m_keys.append(sKey);
    action->setData(sKey);
    action->setVisible(true);
    connect(action, &QAction::triggered, this, [this, index]() { Q_EMIT MenuClick(index, m_keys.value(index)); });
    if (bDefault) {
        // Clears the bold of an earlier default, so one item at a time stands out.
        for (QAction* other : m_menu->actions()) {
            QFont f = other->font();
            f.setBold(other == action);
            other->setFont(f);
        }
        m_menu->setDefaultAction(action);
    }
    if (!m_icon->isVisible()) {
        m_icon->show();
    }
    return index;
}

void frmSysTray::ShowMenu()
{
    VBW_PROC("frmSysTray", "ShowMenu");
    if (m_menu->isEmpty()) {
        return;
    }
    // popup returns at once; the choice arrives later through the triggered signal.
    m_menu->popup(QCursor::pos(), m_menu->defaultAction());
    m_menu->activateWindow();
}

void frmSysTray::setToolTip(const QString& text)
{
    m_icon->setToolTip(text);
}

QString frmSysTray::toolTip() const
{
    return m_icon->toolTip();
}

void frmSysTray::ShowBalloonTip(const QString& sMessage, const QString& sTitle, int eIcon, int lTimeOutMs)
{
    VBW_PROC("frmSysTray", "ShowBalloonTip");
    // Recorded, cut to 256 and 64 characters, even when the desktop cannot show messages.
    m_lastBalloon = {sMessage.left(256), sTitle.left(64), eIcon, lTimeOutMs};
    ++m_balloonCount;
    QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
    switch (eIcon) {
    case 1: icon = QSystemTrayIcon::Information; break;
    case 2: icon = QSystemTrayIcon::Warning; break;
    case 3: icon = QSystemTrayIcon::Critical; break;
    default: break;
    }
    if (QSystemTrayIcon::supportsMessages()) {
        m_icon->showMessage(m_lastBalloon.title, m_lastBalloon.message, icon, lTimeOutMs);
    }
}

bool frmSysTray::isIconShown() const
{
    return m_icon->isVisible();
}

QAction* frmSysTray::menuItem(int index) const
{
    const QList<QAction*> actions = m_menu->actions();
    return (index >= 0 && index < actions.size()) ? actions[index] : nullptr;
}

void frmSysTray::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    // The number stands for the mouse button, 1 left and 2 right; a middle click falls to default
    // and is ignored.
    case QSystemTrayIcon::Trigger: Q_EMIT SysTrayMouseDown(1); break;
    case QSystemTrayIcon::Context: Q_EMIT SysTrayMouseDown(2); break;
    case QSystemTrayIcon::DoubleClick: Q_EMIT SysTrayDoubleClick(1); break;
    default: break;
    }
}
