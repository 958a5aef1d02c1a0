/*
 * Reads a list's code and subscription address through ContactsRepository, on the caller's
 * connection or on one opened for a single call.
 */
#include "SubscriptionAddress.h"

#include <QVariant>

#include "ContactsRepository.h"
#include "Database.h"
#include "DbConnections.h"
#include "StoreGlobals.h"

namespace Store {

QString subscriptionAddress(vdb::Database& db, qint64 listId)
{
    return ContactsRepository(db).subscriptionAddress(listId);
}

QString listCode(vdb::Database& db, qint64 listId)
{
    return ContactsRepository(db).listCode(listId);
}

QString subscriptionAddress(qint64 listId)
{
    try {
        auto db = Module1::PwdOpenDb(listDbPath(ServerPath), false);
        return subscriptionAddress(*db, listId);
    } catch (const vdb::DbError&) {
        // The caller cannot tell an unreadable file from a list without an address.
        return QString();
    }
}

}  // namespace Store
