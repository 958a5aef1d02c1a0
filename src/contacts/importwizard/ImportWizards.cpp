#include "ImportWizards.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

#include "ErrorTrap.h"
#include "frmImporta.h"
#include "frmImportaOutlook.h"

namespace ImportWizards {

QDialog* open(QWidget* owner, vdb::Database* db, int listId, const QString& modeCode, Source source,
              std::function<void()> closed)
{
    VBW_PROC("ImportWizards", "open", VBW_ARG(listId), VBW_ARG(modeCode));
    QDialog* wizard = nullptr;
    if (source == Source::AddressBook) {
        auto* w = new frmImportaOutlook(owner, db);
        w->setTargetList(listId);
        w->txtModo->setText(modeCode);
        wizard = w;
    } else {
        auto* w = new frmImporta(owner, db);
        w->setTargetList(listId);
        if (source == Source::WebAddress) {
            w->showWebAddress();
        } else if (source == Source::Clipboard) {
            const QClipboard* clip = QGuiApplication::clipboard();
            w->useClipboardText(clip ? clip->text() : QString());
        }
        w->txtModo->setText(modeCode);
        wizard = w;
    }
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    wizard->setWindowModality(Qt::WindowModal);
    QObject::connect(wizard, &QDialog::finished, wizard, [closed](int) {
        if (closed) {
            closed();
        }
    });
    wizard->show();
    return wizard;
}

}  // namespace ImportWizards
