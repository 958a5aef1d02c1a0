/*
 * Turns a request for an import into a wizard that is filled in and ready to show. make() picks
 * the window class by source and sets the list, the source and the mode; open() and the opener set
 * by install() both build on it and differ in modality, connection and the notice on closing.
 */
#include "ImportWizards.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

#include "ErrorTrap.h"
#include "ImportLauncher.h"
#include "frmImporta.h"
#include "frmImportaOutlook.h"

namespace ImportWizards {

QDialog* make(QWidget* owner, vdb::Database* db, int listId, const QString& modeCode, Source source,
    const QString& workFile)
{
    VBW_PROC("ImportWizards", "make", VBW_ARG(listId), VBW_ARG(modeCode));
    QDialog* wizard = nullptr;
    if (source == Source::AddressBook) {
        auto* w = new frmImportaOutlook(owner, db);
        w->setTargetList(listId);
        w->txtModo->setText(modeCode);
        wizard = w;
    } else {
        auto* w = new frmImporta(owner, db);
        w->setTargetList(listId);
        // Source::File matches neither branch and leaves the wizard on its initial source.
        if (source == Source::WebAddress) {
            w->showWebAddress();
        } else if (source == Source::Clipboard) {
            if (!workFile.isEmpty()) {
                w->useWorkFile(workFile);
            } else {
                const QClipboard* clip = QGuiApplication::clipboard();
                w->useClipboardText(clip ? clip->text() : QString());
            }
        }
        w->txtModo->setText(modeCode);
        wizard = w;
    }
    // Closing deletes the wizard, so a caller must not use the returned pointer after that.
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    return wizard;
}

QDialog* open(QWidget* owner, vdb::Database* db, int listId, const QString& modeCode, Source source,
    std::function<void()> closed)
{
    VBW_PROC("ImportWizards", "open", VBW_ARG(listId), VBW_ARG(modeCode));
    QDialog* wizard = make(owner, db, listId, modeCode, source);
    wizard->setWindowModality(Qt::WindowModal);
    // The callback is captured by value, as it outlives this call. Calling an empty std::function
    // would throw, hence the test.
    QObject::connect(wizard, &QDialog::finished, wizard, [closed](int) {
        if (closed) {
            closed();
        }
    });
    wizard->show();
    return wizard;
}

void install()
{
    VBW_PROC("ImportWizards", "install");
    ImportLauncher::setOpener([](const ImportLauncher::Request& r, QWidget* owner) -> QDialog* {
        // The two enums are matched by name and not cast, so neither depends on the other's order.
        // File stays the choice if no case fits.
        Source source = Source::File;
        switch (r.source) {
        case ImportLauncher::Source::File:
            source = Source::File;
            break;
        case ImportLauncher::Source::WebAddress:
            source = Source::WebAddress;
            break;
        case ImportLauncher::Source::Clipboard:
            source = Source::Clipboard;
            break;
        case ImportLauncher::Source::AddressBook:
            source = Source::AddressBook;
            break;
        }
        // With nullptr as database the wizard opens its own connection when it runs.
        QDialog* wizard = make(owner, nullptr, r.listID, r.mode, source, r.filePath);
        wizard->show();
        return wizard;
    });
}

}  // namespace ImportWizards
