/*
 * Selects a line edit's text shortly after it gains the focus, unless the user was only briefly
 * away or has begun typing. afterFocusIn attaches one Watch to each box on first use; the Watch
 * records focus losses and keys, and a zero-delay timer reads that record before selecting.
 */
#include "SelectOnFocus.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVariant>

namespace SelectOnFocus {

namespace {

constexpr const char* kWatch = "velmoraSelectOnFocusWatch";

// What one box has been through since its last focus-in: whether its focus went away only to
// another window or to a pop-up, and whether a key came.
class Watch : public QObject
{
public:
    explicit Watch(QLineEdit* box)
        : QObject(box)
    {
        box->installEventFilter(this);
    }

    bool leftForAWhile = false;
    bool keyed = false;

    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<const QFocusEvent*>(event)->reason();
            leftForAWhile = awayForAWhile(reason);
            break;
        }
        case QEvent::KeyPress:
        case QEvent::InputMethod:
            keyed = true;
            break;
        default:
            break;
        }
        // The filter only takes notes; the box still receives every event.
        return false;
    }
};

// The Watch is kept in a property of the box, so repeated calls find the same one. A new Watch has
// seen no focus loss, so the first focus-in counts as a fresh arrival.
Watch* watchOf(QLineEdit* box)
{
    if (auto* w = static_cast<Watch*>(box->property(kWatch).value<QObject*>())) {
        return w;
    }
    auto* w = new Watch(box);
    box->setProperty(kWatch, QVariant::fromValue<QObject*>(w));
    return w;
}

}  // namespace

void afterFocusIn(QLineEdit* box, const QEvent* focusIn)
{
    if (!focusIn || focusIn->type() != QEvent::FocusIn) {
        return;
    }
    Watch* watch = watchOf(box);
    const Qt::FocusReason reason = static_cast<const QFocusEvent*>(focusIn)->reason();
    const bool cameBack = watch->leftForAWhile && awayForAWhile(reason);
    // Both marks are cleared before the timer starts, so a key noted later belongs to this visit.
    watch->leftForAWhile = false;
    watch->keyed = false;
    if (cameBack) {
        return;
    }
    const QString before = box->text();
    const QPointer<QLineEdit> guard(box);
    const QPointer<Watch> seen(watch);
    QTimer::singleShot(0, box, [guard, seen, before] {
        if (guard && seen && guard->hasFocus() && !seen->keyed && guard->text() == before) {
            guard->selectAll();
        }
    });
}

}  // namespace SelectOnFocus
