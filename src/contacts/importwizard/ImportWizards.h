#pragma once

// How the import page opens the import wizards: one call per import. The wizard is window-modal
// over `owner`, deletes itself when it closes, and `closed` runs then (the page re-reads its
// contacts and its list details). Nothing here pumps events: the page returns at once and
// carries on in `closed`.

#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace vdb {
class Database;
}

namespace ImportWizards {

// The sources of the import page, in the order of its options.
enum class Source { File = 0, WebAddress = 1, Clipboard = 2, AddressBook = 3 };

// `db`: the page's connection to list.db (not owned; it must outlive the wizard); `listId` the
// target list; `modeCode` the import mode code ("1" add, "2" remove, "4" unsubscribe). For the
// clipboard the text is taken from the system clipboard. Answers the wizard shown.
QDialog* open(QWidget* owner, vdb::Database* db, int listId, const QString& modeCode, Source source,
    std::function<void()> closed = {});

// Makes the wizard without showing it. `workFile`: for the clipboard, a work file the opener has
// written already (the wizard reads it as free text and deletes it when it unloads); empty: the
// wizard takes the clipboard's text itself.
QDialog* make(QWidget* owner, vdb::Database* db, int listId, const QString& modeCode, Source source,
    const QString& workFile = QString());

// Installs the import page's opener (ImportLauncher): each import opens a new wizard, with its
// own connection to list.db, shown modeless over the page's owner and deleted when it closes.
void install();

}  // namespace ImportWizards
