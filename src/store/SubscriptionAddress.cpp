#include "SubscriptionAddress.h"

#include <QVariant>

#include "Database.h"
#include "DbConnections.h"
#include "StoreGlobals.h"

namespace Store {

QString subscriptionAddress(vdb::Database& db, qint64 listId)
{
    if (listId <= 0)
        return QString();
    return db.scalar(QStringLiteral("SELECT address FROM pop3 WHERE listID = ? ORDER BY rowid LIMIT 1"), {listId})
        .toString();
}

QString listCode(vdb::Database& db, qint64 listId)
{
    if (listId <= 0)
        return QString();
    return db.scalar(QStringLiteral("SELECT code FROM lists WHERE ID = ?"), {listId}).toString();
}

QString subscriptionAddress(qint64 listId)
{
    try {
        auto db = Module1::PwdOpenDb(listDbPath(ServerPath), false);
        return subscriptionAddress(*db, listId);
    } catch (const vdb::DbError&) {
        return QString();
    }
}

}  // namespace Store
