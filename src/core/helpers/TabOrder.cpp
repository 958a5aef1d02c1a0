#include "TabOrder.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

// A control that is part of another one that takes the focus itself.
bool insideAControl(const QWidget* w, const QWidget* root)
{
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p)
            || qobject_cast<const QAbstractScrollArea*>(p)) {
            return true;
        }
    }
    return false;
}

struct Placed
{
    QWidget* widget;
    QRect place;  // in the root's coordinates
};

}  // namespace

namespace TabOrder {

void byPlace(QWidget* root)
{
    std::vector<Placed> controls;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // A dialog the page owns has its own chain.
        if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || w->window() != root->window()
            || insideAControl(w, root)) {
            continue;
        }
        controls.push_back({w, QRect(w->mapTo(root, QPoint(0, 0)), w->size())});
    }
    std::stable_sort(controls.begin(), controls.end(),
        [](const Placed& a, const Placed& b) { return a.place.top() < b.place.top(); });
    // Rows: a control joins the row of the one above it while its top is above that row's middle.
    std::vector<std::vector<Placed>> rows;
    int rowMiddle = 0;
    for (const Placed& c : controls) {
        if (rows.empty() || c.place.top() >= rowMiddle) {
            rows.emplace_back();
            rowMiddle = c.place.center().y();
        }
        rows.back().push_back(c);
    }
    QWidget* previous = nullptr;
    for (std::vector<Placed>& row : rows) {
        std::stable_sort(row.begin(), row.end(),
            [](const Placed& a, const Placed& b) { return a.place.left() < b.place.left(); });
        for (const Placed& c : row) {
            if (previous) {
                QWidget::setTabOrder(previous, c.widget);
            }
            previous = c.widget;
        }
    }
}

}  // namespace TabOrder
