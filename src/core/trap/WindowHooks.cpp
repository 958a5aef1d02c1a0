/*
 * Watches mouse events through two event filters and loads window icons from the library's
 * resources. The right-button filter sits on one widget and its children; the wheel filter sits on
 * the application object and picks out one window's events. Each filter lives in a file-wide
 * pointer that also tells whether the hook is on: a second install is ignored until the matching
 * remove call has deleted the filter.
 */
#include "WindowHooks.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

#include "ErrorTrap.h"

// The icons live in this library's resources, which a static link keeps only when named.
static void initCoreResources()
{
    static bool done = false;
    if (!done) {
        done = true;
        // Q_INIT_RESOURCE must be used outside any namespace, which is why this stands in a global
        // function that SetIcon calls.
        Q_INIT_RESOURCE(core);
    }
}

namespace {

class RightButtonFilter : public QObject
{
public:
    std::function<void()> handler;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton && handler) {
            handler();
            return true;
        }
        return false;
    }
};

class WheelFilter : public QObject
{
public:
    QPointer<QWidget> window;
    modWheel::WheelHandler handler;
    int accumulated = 0;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel || !window) {
            return false;
        }
        // Qt offers the event for the native window object first. That one is no QWidget and must
        // pass, or the event would not get as far as the widget under the pointer.
        auto* target = qobject_cast<QWidget*>(watched);
        if (!target || target->window() != window) {
            return false;
        }
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int dy = wheel->angleDelta().y();
        if (dy == 0) {
            return false;  // a horizontal wheel goes on as before
        }
        VBW_PROC("modWheel", "WheelWindowProc", VBW_ARG(dy));
        // The remainder is kept between events: three turns of 50 add up to 150, which gives one
        // step of 120 and leaves 30.
        accumulated += dy;
        int keys = 0;
        const Qt::MouseButtons b = wheel->buttons();
        const Qt::KeyboardModifiers m = wheel->modifiers();
        // The values add up to one mask: the left button with Ctrl held gives 1 + 8 = 9.
        keys |= b.testFlag(Qt::LeftButton) ? 1 : 0;
        keys |= b.testFlag(Qt::RightButton) ? 2 : 0;
        keys |= m.testFlag(Qt::ShiftModifier) ? 4 : 0;
        keys |= m.testFlag(Qt::ControlModifier) ? 8 : 0;
        keys |= b.testFlag(Qt::MiddleButton) ? 16 : 0;
        const QPoint pos = wheel->globalPosition().toPoint();
        while (accumulated >= 120 || accumulated <= -120) {
            const int step = accumulated > 0 ? 120 : -120;
            // The notch is taken off before the handler runs, so a wheel event that arrives during
            // the call does not count it again.
            accumulated -= step;
            VBW_TRAP(handler(keys, step, pos.x(), pos.y()));
        }
        // Turns of less than a notch are held back too, so the widget underneath does not scroll
        // by itself in between.
        return true;
    }
};

RightButtonFilter* g_subclass = nullptr;
QPointer<QWidget> g_subclassed;
WheelFilter* g_wheel = nullptr;

}  // namespace

namespace modSubclass {

void SubClass(QWidget* hwnd, std::function<void()> onRightButtonUp)
{
    if (!hwnd || g_subclass) {
        return;
    }
    g_subclass = new RightButtonFilter;
    g_subclass->handler = std::move(onRightButtonUp);
    g_subclassed = hwnd;
    hwnd->installEventFilter(g_subclass);
    // Only the children that exist now are covered; a child created later needs a new UnSubClass
    // and SubClass.
    for (QWidget* child : hwnd->findChildren<QWidget*>()) {
        child->installEventFilter(g_subclass);
    }
}

// The argument is not used: the hook comes off the widget that SubClass remembered. If that widget
// is already gone, only the filter is left to delete.
void UnSubClass(QWidget*)
{
    if (!g_subclass) {
        return;
    }
    if (g_subclassed) {
        g_subclassed->removeEventFilter(g_subclass);
        for (QWidget* child : g_subclassed->findChildren<QWidget*>()) {
            child->removeEventFilter(g_subclass);
        }
    }
    delete g_subclass;
    g_subclass = nullptr;
    g_subclassed = nullptr;
}

bool IsSubclassed()
{
    return g_subclass != nullptr;
}

}  // namespace modSubclass

namespace modWheel {

void WheelHook(QWidget* hwnd, WheelHandler handler)
{
    if (!hwnd || g_wheel || !qApp) {
        return;
    }
    g_wheel = new WheelFilter;
    g_wheel->window = hwnd->window();
    g_wheel->handler = std::move(handler);
    // Wheel events go to the widget under the pointer: watch them all and keep this window's.
    qApp->installEventFilter(g_wheel);
}

void WheelUnHook(QWidget*)
{
    if (!g_wheel) {
        return;
    }
    if (qApp) {
        qApp->removeEventFilter(g_wheel);
    }
    delete g_wheel;
    g_wheel = nullptr;
}

void WheelRefresh(QWidget* hwnd)
{
    if (!hwnd) {
        return;
    }
    if (auto* area = hwnd->findChild<QAbstractScrollArea*>()) {
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
}

}  // namespace modWheel

namespace modIconXP {

void SetIcon(QWidget* hwnd, const QString& sIconResName, bool bSetAsAppIcon)
{
    initCoreResources();
    QIcon icon;
    // One file for each size lets QIcon pick the picture that fits instead of scaling a single
    // one.
    for (const int size : {16, 24, 32, 48}) {
        icon.addFile(QStringLiteral(":/icons/%1-%2.png").arg(sIconResName).arg(size), QSize(size, size));
    }
    if (bSetAsAppIcon) {
        // With a null hwnd the loop ends at once and only the application's icon is set.
        QWidget* top = hwnd;
        while (top && top->parentWidget()) {
            top = top->parentWidget();
        }
        if (top) {
            top->setWindowIcon(icon);
        }
        QApplication::setWindowIcon(icon);
    }
    if (hwnd) {
        hwnd->setWindowIcon(icon);
    }
}

}  // namespace modIconXP
