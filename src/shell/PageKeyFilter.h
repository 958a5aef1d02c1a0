#pragma once

// Hands every key typed in the main window to Module1::ProcessKey, once per key press: on a page
// (whichever of its controls has the focus), on the side bar, the ribbon or the frame around the
// pages, and with no focus at all; a key typed outside a page counts as the shown page's. A key
// the shell takes (Shell::takesKey) is consumed; every other key goes on to the control. Keys
// typed in dialogs and other windows are their own and are not handed on.

#include <QObject>
#include <QPointer>
#include <Qt>

class QKeyEvent;

class PageKeyFilter : public QObject
{
    Q_OBJECT
public:
    // Installs the one filter on the application (once).
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    // A key event travels from the focus widget up to its parents; it is handed on at its first
    // stop only.
    const QKeyEvent* m_lastEvent = nullptr;
    QPointer<QObject> m_lastReceiver;
    quint64 m_lastTimestamp = 0;
    int m_lastKey = 0;
    Qt::KeyboardModifiers m_lastModifiers;
};
