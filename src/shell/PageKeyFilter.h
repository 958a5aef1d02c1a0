#pragma once

// Hands every key typed on a page (whichever of its controls has the focus, or the frame the page
// is shown in when a click on a button left the focus there) to Module1::ProcessKey, once per key
// press. A key the shell takes (Shell::takesKey) is consumed; every other key goes on to the
// control. Keys typed on the filler page, the main window's own strips or in dialogs are not
// handed on.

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
