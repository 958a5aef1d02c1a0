#pragma once

// The notification-area icon as the scheduler mode of the main window uses it: its operations
// and its events. The one implementation (frmSysTray of the plug-ins library) is made through
// ShellHooks::hooks().makeSysTray; without it there is no icon.
//
// Events (eButton 1 left, 2 right): SysTrayMouseDown/SysTrayMouseUp on a click (the right
// button's is the desktop's context request), SysTrayDoubleClick, MenuClick(index, key) when the
// user chose an item, and the balloon's BalloonShow, BalloonTimeOut, BalloonClicked. Events are
// raised synchronously.

#include <QIcon>
#include <QObject>
#include <QString>

class ISysTray : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~ISysTray() override = default;

    // eIcon: 0 none, 1 information, 2 warning, 3 error. Nothing where the desktop shows no balloons.
    virtual void ShowBalloonTip(
        const QString& sMessage, const QString& sTitle, int eIcon, int lTimeOutMs) = 0;
    virtual QString ToolTip() const = 0;
    virtual void setToolTip(const QString& sTip) = 0;
    virtual QIcon IconHandle() const = 0;
    virtual void setIconHandle(const QIcon& hIcon) = 0;
    // The first call names item 0, later calls add items 1, 2, ...; the index is returned.
    virtual int AddMenuItem(const QString& sCaption, const QString& sKey, bool bDefault) = 0;
    virtual void EnableMenuItem(int lIndex, bool bState) = 0;
    virtual void RemoveMenuItem(int iIndex) = 0;
    virtual int DefaultMenuIndex() const = 0;
    virtual void setDefaultMenuIndex(int lIndex) = 0;
    // Opens the menu at the pointer; a chosen item raises MenuClick.
    virtual void ShowMenu() = 0;
    // True while the icon is in the notification area.
    virtual bool isIconShown() const = 0;

Q_SIGNALS:
    void SysTrayMouseDown(int eButton);
    void SysTrayMouseUp(int eButton);
    void SysTrayMouseMove();
    void SysTrayDoubleClick(int eButton);
    void MenuClick(int lIndex, const QString& sKey);
    void BalloonShow();
    void BalloonHide();
    void BalloonTimeOut();
    void BalloonClicked();
};
