#pragma once

// The code and the subscription address of a list. The subscription address: the request mailbox address of
// its pop3 row (the first by rowid, as the subscription request page keeps it), "" when the list has no row.
// The composer's merge, the unsubscribe link, the run's List-Unsubscribe header and the send page read it
// here.

#include <QString>

namespace vdb {
class Database;
}

namespace Store {

// Throws vdb::DbError when list.db cannot be read.
QString subscriptionAddress(vdb::Database& db, qint64 listId);
// The list's code (lists.code), "" when the list has none or no such list exists. Throws
// vdb::DbError when list.db cannot be read.
QString listCode(vdb::Database& db, qint64 listId);
// The same through a connection of its own on <ServerPath>/data/list.db; "" when it cannot be read.
QString subscriptionAddress(qint64 listId);

}  // namespace Store
