#pragma once

// What both import wizards share: the text numbers of this area, the check of the target list
// before a run, and the refetch of the contacts page's grid after it.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QWidget;

namespace vdb {
class Database;
}
namespace ContactImport {
class ImportRun;
}

namespace ImportWizardSupport {

// Texts of the import wizards (languages/English/import.tsv).
namespace Text {
constexpr int AddressBookUnreadable = 65801;  // "The address-book file could not be read:"
constexpr int AddressBookFile = 65802;
constexpr int AddressBookFilter = 65803;
constexpr int AddressBookTitle = 65804;
constexpr int EntriesFailed = 65805;  // "%1 entries could not be written."
constexpr int RunStopped = 65806;
constexpr int ReadCut = 65807;  // "%1": why the file could not be read to its end
constexpr int InvalidLeftOut = 65808;  // "%1 entries were left out: ..."
constexpr int ControlsRemoved = 65809;  // "%1": entries whose values lost control characters
// The same three for a single entry.
constexpr int EntryFailed = 65810;
constexpr int OneInvalidLeftOut = 65811;
constexpr int OneControlsRemoved = 65812;
constexpr int DownloadStopped = 65813;  // the web page's download stopped by the user
}  // namespace Text

// True when the target list still exists. Otherwise the multi-user warning has been shown (the
// list was deleted by another user) and nothing may be imported.
bool checkTargetList(vdb::Database& db, int listId);

// Has the contacts page re-read its contacts (its grid shows what the run changed).
void refetchContactsGrid();

// The snapshot exclusion list both wizards use.
QString snapshotExclusions();
// The entries of a wizard control string (CR after each; a CR LF or LF read alike).
QStringList controlStringEntries(const QString& controlString);
// Sets `widgets` from the entries of a control string, the first widget from entry `first`; a
// widget whose entry the string lacks stays as it is.
void setControlValues(const QString& controlString, int first, const std::vector<QWidget*>& widgets);

// FieldCaptions position of contact field i in the order name, email, info1 to info13.
int captionIndexOf(int i);

// The lines the error label of the run step shows for a finished run (none when all went well):
// the caption with " (err#<code>)" for a negative result, the entries that could not be written,
// a stopped run.
QStringList runProblems(const QString& errorCaption, qint64 result, const ContactImport::ImportRun* run);

// The connection a wizard opened by itself needs when the opener gave it none: list.db of the
// data folder, or nullptr when it cannot be opened.
std::unique_ptr<vdb::Database> openListDb();

// Names a new control (and its index within a control array) and places it.
template <class W> W* place(W* w, const char* name, int x, int y, int width, int height, int index = -1)
{
    w->setObjectName(QString::fromLatin1(name));
    if (index >= 0) {
        w->setProperty("index", index);
    }
    w->setGeometry(x, y, width, height);
    return w;
}

}  // namespace ImportWizardSupport
