#pragma once

// What both import wizards share: the text numbers of this area, the check of the target list
// before a run, and the refetch of the contacts page's grid after it.

#include <QString>

class QWidget;

namespace vdb {
class Database;
}

namespace ImportWizardSupport {

// Texts of the import wizards (languages/English/import.tsv).
namespace Text {
constexpr int AddressBookUnreadable = 65801;  // "The address-book file could not be read:"
constexpr int AddressBookFile = 65802;
constexpr int AddressBookFilter = 65803;
constexpr int AddressBookTitle = 65804;
constexpr int EntriesFailed = 65805;          // "%1 entries could not be written."
constexpr int RunStopped = 65806;
}

// True when the target list still exists. Otherwise the multi-user warning has been shown (the
// list was deleted by another user) and nothing may be imported.
bool checkTargetList(vdb::Database& db, int listId);

// Has the contacts page re-read its contacts (its grid shows what the run changed).
void refetchContactsGrid();

// The snapshot exclusion list both wizards use.
QString snapshotExclusions();

}  // namespace ImportWizardSupport
