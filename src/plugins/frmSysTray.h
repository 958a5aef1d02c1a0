#pragma once

// The notification-area icon over QSystemTrayIcon: the one implementation of ISysTray.
//
// Created, it puts its icon into the notification area with the program's description as the
// tooltip and a menu of one empty item 0; destroyed, it takes the icon away. The menu is not
// attached to the icon: it opens only when the owner calls ShowMenu, so the owner can refuse it
// (for instance while a mailing is being sent).
//
// Texts keep what the desktop's record could hold: a tooltip of at most 127 characters, a balloon
// text of 255 and a title of 63; an empty text leaves the previous one in place.
// Menu items: the first AddMenuItem names item 0, later ones add 1, 2, ...; RemoveMenuItem(0)
// only empties item 0's caption, RemoveMenuItem(k) moves the captions and keys above k down by
// one and drops the last item; an index out of range changes nothing (DefaultMenuIndex: 0).
//
// The desktop's notifications become the events: a left click SysTrayMouseDown(1) and
// SysTrayMouseUp(1), the context request (right button) SysTrayMouseDown(2) and SysTrayMouseUp(2),
// a double click SysTrayDoubleClick(1); a click on the balloon BalloonClicked, and BalloonTimeOut
// when its time ran out unclicked. The middle button raises nothing.

#include <QAction>
#include <QIcon>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>
#include <vector>

#include "ISysTray.h"

class QMenu;

class frmSysTray : public ISysTray
{
    Q_OBJECT
public:
    static constexpr int MaxToolTip = 127;
    static constexpr int MaxBalloonText = 255;
    static constexpr int MaxBalloonTitle = 63;

    explicit frmSysTray(const QIcon& icon, QObject* parent = nullptr);
    ~frmSysTray() override;

    void ShowBalloonTip(const QString& sMessage, const QString& sTitle, int eIcon, int lTimeOutMs) override;
    QString ToolTip() const override { return m_toolTip; }
    void setToolTip(const QString& sTip) override;
    QIcon IconHandle() const override { return m_iconImage; }
    void setIconHandle(const QIcon& hIcon) override;
    int AddMenuItem(const QString& sCaption, const QString& sKey, bool bDefault) override;
    void EnableMenuItem(int lIndex, bool bState) override;
    void RemoveMenuItem(int iIndex) override;
    int DefaultMenuIndex() const override { return m_defaultMenuIndex; }
    void setDefaultMenuIndex(int lIndex) override;
    void ShowMenu() override;
    bool isIconShown() const override;

    // What the desktop was last given (the desktop keeps no record of its own).
    struct Balloon
    {
        QString message;
        QString title;
        int icon = 0;
        int timeoutMs = 0;
    };
    Balloon lastBalloon() const { return m_balloon; }
    int balloonCount() const { return m_balloonCount; }
    QSystemTrayIcon* trayIcon() const { return m_icon.get(); }
    QMenu* menu() const { return m_menu.get(); }
    int menuItemCount() const { return int(m_items.size()); }
    QAction* menuItem(int index) const;
    QString menuKey(int index) const;

    // The first tooltip: the program's description.
    static QString fileDescription();

private:
    struct Item
    {
        QString key;
        QAction* action = nullptr;
    };
    bool ValidIndex(int lIndex) const;
    void markDefault();
    void Form_MouseMove(QSystemTrayIcon::ActivationReason reason);
    void mnuSysTray_Click(QAction* action);

    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    std::vector<Item> m_items;
    QIcon m_iconImage;
    QString m_toolTip;
    Balloon m_balloon;
    int m_balloonCount = 0;
    bool m_bMenuItem0Used = false;
    int m_defaultMenuIndex = 0;
    QTimer m_balloonTimer;
};
