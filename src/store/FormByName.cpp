/*
 * Finds windows and controls by object name, through an installed resolver or a search of the live
 * widgets.
 */
#include "FormByName.h"

#include <QApplication>
#include <QWidget>

#include "modSnapshot.h"

namespace FormByName {

namespace {
std::function<QWidget*(const QString&)>& resolver()
{
    // Created on first use, so a resolver can be set even during static initialisation.
    static std::function<QWidget*(const QString&)> r;
    return r;
}
}  // namespace

void setResolver(std::function<QWidget*(const QString&)> r)
{
    resolver() = std::move(r);
}

QWidget* find(const QString& name)
{
    if (resolver()) {
        // The resolver's answer is final: a nullptr does not start the search below.
        return resolver()(name);
    }
    const QWidgetList tops = QApplication::topLevelWidgets();
    // Top-level names go first, so a window wins over a child of the same name.
    for (QWidget* top : tops) {
        if (top->objectName() == name) {
            return top;
        }
    }
    for (QWidget* top : tops) {
        if (auto* w = top->findChild<QWidget*>(name)) {
            return w;
        }
    }
    return nullptr;
}

QWidget* control(QWidget* form, const QString& name, int index)
{
    if (!form) {
        return nullptr;
    }
    const QList<QWidget*> all = form->findChildren<QWidget*>(name);
    for (QWidget* w : all) {
        if (modSnapshot::controlIndex(w) == index) {
            return w;
        }
    }
    return nullptr;
}

}  // namespace FormByName
