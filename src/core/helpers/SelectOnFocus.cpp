#include "SelectOnFocus.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace SelectOnFocus {

void afterFocusIn(QLineEdit* box)
{
    const QString before = box->text();
    const QPointer<QLineEdit> guard(box);
    QTimer::singleShot(0, box, [guard, before] {
        if (guard && guard->hasFocus() && guard->text() == before) {
            guard->selectAll();
        }
    });
}

}  // namespace SelectOnFocus
