/*
 * Disables a picker's row in place, so the numbers of the other rows stay as they were.
 */
#include "CharsetPicker.h"

#include <QComboBox>
#include <QStandardItemModel>

#include "Charsets.h"

namespace CharsetPicker {

void greyIfUnwritable(
    QComboBox* picker, int row, const QString& mimeName, const std::function<QString()>& why)
{
    if (Charsets::hasConverter(mimeName)) {
        return;
    }
    if (auto* rows = qobject_cast<QStandardItemModel*>(picker->model())) {
        if (QStandardItem* item = rows->item(row)) {
            item->setEnabled(false);
            // why() runs only for a row being greyed, so other rows never build the text.
            item->setToolTip(why());
        }
    }
}

}  // namespace CharsetPicker
