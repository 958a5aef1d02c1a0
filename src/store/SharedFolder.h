#pragma once

// What keeps the users of one shared data folder apart: a stable id per user, a private contact
// clipboard table per user in list.db, and the test of the sending lock.

#include <QString>

namespace vdb {
class Database;
}

namespace Release2 {

// The user's id: 10 characters A-Z and 0-9, stored under User\ID and made on first use. A stored
// value of any other form is replaced by a new id, since the id becomes part of a table name.
QString GetUserID();
bool isValidUserID(const QString& id);

// "clip" followed by the user id.
QString TabellaClipboardUtente();

// Makes the user's clipboard table anew, empty, with the current columns of `clip`. True when the
// table is there and empty.
bool CreaClipboardUtente(vdb::Database& db);

// Sets listID of every row of the user's clipboard table to 0; a failure is ignored.
void AzzeraListID(vdb::Database& db);

// True when another user holds the sending lock of ServerPath, and also when its state cannot be
// determined (then a message says why). Opens and closes the lock once; makes vllock.db when
// it is missing.
bool SendingBusy();

}  // namespace Release2
