#pragma once

// The notification-area icon with its tooltip, its pop-up menu and its balloon tip.
//
// Events as the main window relies on them:
//   SysTrayMouseDown(1)    the left button was clicked on the icon (a single click);
//   SysTrayMouseDown(2)    the right button was pressed (the desktop's context request);
//   SysTrayDoubleClick(1)  a double click on the icon;
//   MenuClick(i, key)      the user chose menu item i, added with `key`.
// The menu is not attached to the icon: it pops up only when the owner calls ShowMenu, so the
// owner can refuse it (for instance while a mailing is being sent).

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

#include <memory>

class QAction;
class QMenu;

class frmSysTray : public QObject
{
    Q_OBJECT
public:
    explicit frmSysTray(const QIcon& icon, QObject* parent = nullptr);
    ~frmSysTray() override;

    // Adds a menu item and returns its index (0 for the first). The first call puts the icon into
    // the notification area. The default item is shown in bold.
    int AddMenuItem(const QString& sCaption, const QString& sKey, bool bDefault);
    // Pops the menu up at the pointer.
    void ShowMenu();
    void setToolTip(const QString& text);
    QString toolTip() const;
    // eIcon 1 = information, 2 = warning, 3 = error, anything else none. Texts are cut to 256 and
    // 64 characters. Nothing happens where the desktop shows no balloons.
    void ShowBalloonTip(const QString& sMessage, const QString& sTitle, int eIcon, int lTimeOutMs);

    bool isIconShown() const;
    QSystemTrayIcon* trayIcon() const { return m_icon.get(); }
    QMenu* menu() const { return m_menu.get(); }
    QAction* menuItem(int index) const;
    int menuItemCount() const { return m_keys.size(); }
    QString menuKey(int index) const { return m_keys.value(index); }

    // The last balloon asked for (for the status of the icon; the desktop keeps no history).
    struct Balloon
    {
        QString message;
        QString title;
        int icon = 0;
        int timeoutMs = 0;
    };
    Balloon lastBalloon() const { return m_lastBalloon; }
    int balloonCount() const { return m_balloonCount; }

Q_SIGNALS:
    void SysTrayMouseDown(int eButton);
    void SysTrayDoubleClick(int eButton);
    void MenuClick(int lIndex, const QString& sKey);

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    QStringList m_keys;
    Balloon m_lastBalloon;
    int m_balloonCount = 0;
};
