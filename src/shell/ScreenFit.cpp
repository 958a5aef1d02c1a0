#include "ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ScreenFit {

Placement inside(const QRect& available, const QSize& client, const QPoint& framePos, const QMargins& frame,
    const QSize& minimum)
{
    const int frameW = frame.left() + frame.right();
    const int frameH = frame.top() + frame.bottom();
    Placement p;
    p.client = QSize(std::max(std::min(client.width(), available.width() - frameW), minimum.width()),
        std::max(std::min(client.height(), available.height() - frameH), minimum.height()));
    const QSize outer(p.client.width() + frameW, p.client.height() + frameH);
    // Moved in from the right and bottom first, so that on an area smaller than the minimum the
    // title bar and the left edge, which a person needs to move the window, stay on screen.
    p.framePos.setX(
        std::max(std::min(framePos.x(), available.x() + available.width() - outer.width()), available.x()));
    p.framePos.setY(
        std::max(std::min(framePos.y(), available.y() + available.height() - outer.height()), available.y()));
    return p;
}

bool keep(QWidget* window)
{
    if (!window || !window->isWindow()
        || (window->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
        return false;
    }
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return false;
    }
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
        outer.right() - inner.right(), outer.bottom() - inner.bottom());
    const Placement p =
        inside(screen->availableGeometry(), window->size(), outer.topLeft(), frame, window->minimumSize());
    bool changed = false;
    if (p.client != window->size()) {
        window->resize(p.client);
        changed = true;
    }
    if (p.framePos != outer.topLeft()) {
        // A top-level window's position is its frame's.
        window->move(p.framePos);
        changed = true;
    }
    return changed;
}

}  // namespace ScreenFit
