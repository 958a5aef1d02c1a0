/*
 * Chooses a page's connection in a fixed order: given, own, shared. The member overload passes
 * m_own to the static one, which holds the whole choice.
 */
#include "PageConnection.h"

#include "Database.h"
#include "DbConnections.h"
#include "DbErrors.h"
#include "ErrorTrap.h"
#include "ListDataSource.h"
#include "StoreGlobals.h"

PageConnection::PageConnection() = default;
PageConnection::~PageConnection() = default;

vdb::Database* PageConnection::open(vdb::Database* given)
{
    return open(given, m_own);
}

vdb::Database* PageConnection::open(vdb::Database* given, std::unique_ptr<vdb::Database>& own)
{
    VBW_PROC("PageConnection", "open");
    if (given) {
        return given;
    }
    try {
        // A throw leaves `own` unchanged, so the shared connection is used only if it was empty.
        own = Module1::PwdOpenDb(Store::listDbPath(ServerPath), false);
    } catch (const vdb::DbError&) {
        // the main window has reported the list.db that cannot be opened
    }
    return own ? own.get() : ListDataSource::sharedConnection();
}
