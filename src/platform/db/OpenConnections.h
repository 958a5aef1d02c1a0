#pragma once

// The one registry of the connections this process has open: every Database enters it when it
// opens and leaves it when it closes. An exclusive change of a file (a password change, an
// upgrade) asks it first whether the program itself still holds the file, so that a holder of
// our own is found and named instead of being taken for another user.

#include <QString>
#include <QStringList>

namespace vdb {

class Database;

namespace OpenConnections {

// One line per connection this process has open on the file at `path` (the same file whatever
// the spelling of its path): the order it was opened in and its mode. Empty when none is open.
QStringList holding(const QString& path);

// Called by Database only: a connection opened, a connection closed.
void opened(const Database* db);
void closed(const Database* db);

}  // namespace OpenConnections

}  // namespace vdb
