/*
 * Shows one information box with OK through DialogService, passing NotAvailable as text and
 * message number.
 */
#include "Texts.h"

#include <QMessageBox>

#include "DialogService.h"
#include "Messages.h"

namespace Texts {

void notAvailable(QWidget* parent)
{
    DialogService::show(
        DialogService::Icon::Information, Module1::IDE(NotAvailable), QMessageBox::Ok, NotAvailable, parent);
}

}  // namespace Texts
