#pragma once

// What the list commands of the contacts page do to the table `lists`: new lists with their code,
// renames and deletions, each by list ID with bound values.

#include <QString>

namespace vdb {
class Database;
}

namespace ListCommands {

// `i` capital letters A-Z from the system's random source (empty for 0 or less).
QString RandomChars(int i);

// Stores a new list named `namePrefix`, a blank and its ID, with the code RandomChars(6)
// followed by its ID, in one transaction. Returns its ID; throws vdb::DbError (nothing stored).
int newList(vdb::Database& db, const QString& namePrefix);

// Writes the name (cut to 255 characters) of list `id`. Throws vdb::DbError, RecordDeleted when
// another user deleted the list.
void renameList(vdb::Database& db, int id, const QString& name);

// Writes the code of list `id` as typed. Throws vdb::DbError.
void setCode(vdb::Database& db, int id, const QString& code);

// Deletes the row of list `id`. Its contacts stay until the exit clean-up; list IDs are never
// reused, so no later list can take them over. Throws RecordDeleted when it was gone already.
void deleteList(vdb::Database& db, int id);

}  // namespace ListCommands
