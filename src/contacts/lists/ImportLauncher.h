#pragma once

// How the import page opens the import wizards: the file wizard (delimited or free text from a
// file, a web address or the clipboard) and the address-book wizard (vCard files). The page hands
// over what the wizard needs — the source, the mode code, the target list's ID and, for the
// clipboard, the work file holding the clipboard text — and waits for the wizard's finished().
//
// The wizards install their opener at start-up (setOpener); without one the page says that the
// import is not available yet.

#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace ImportLauncher {

// The sources of the import page, in the order of its options.
enum class Source { File = 0, WebAddress = 1, Clipboard = 2, AddressBook = 3 };

struct Request
{
    Source source = Source::File;
    // The mode code: "1" add the contacts, "2" delete the list's contacts with the imported
    // addresses, "4" mark them unsubscribed.
    QString mode = QStringLiteral("1");
    int listID = 0;
    // The clipboard source: the work file that holds the clipboard text (UTF-8); the wizard
    // reads it as free text and shows no path controls. Empty for the other sources.
    QString filePath;
};

// Makes the wizard of `request` with `owner` as its owner and shows it modeless; the wizard
// emits finished() when it closes (import done, cancelled or failed) and may delete itself then
// (Qt::WA_DeleteOnClose). nullptr when no wizard could be opened.
using Opener = std::function<QDialog*(const Request& request, QWidget* owner)>;

void setOpener(Opener opener);
bool hasOpener();
// The installed opener's wizard, or nullptr when there is none.
QDialog* open(const Request& request, QWidget* owner);

}  // namespace ImportLauncher
