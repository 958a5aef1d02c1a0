#include "SelectOnFocus.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace SelectOnFocus {

void afterFocusIn(QLineEdit* box, const QEvent* focusIn)
{
    if (focusIn && focusIn->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<const QFocusEvent*>(focusIn)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
            return;
        }
    }
    const QString before = box->text();
    const QPointer<QLineEdit> guard(box);
    QTimer::singleShot(0, box, [guard, before] {
        if (guard && guard->hasFocus() && guard->text() == before) {
            guard->selectAll();
        }
    });
}

}  // namespace SelectOnFocus
