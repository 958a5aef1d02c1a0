/*
 * Holds a snapshot of the lists and an index into it as the current record. Refresh replaces the
 * snapshot, MoveFirst and FindID move the index, and name answers from memory, while ID goes back
 * to the database to confirm that the row still exists.
 */
#include "ListDataSource.h"

#include "ContactsRepository.h"
#include "Database.h"

namespace {
vdb::Database* g_shared = nullptr;
}

ListDataSource::ListDataSource(std::function<vdb::Database*()> connection)
    : m_connection(std::move(connection))
{
}

void ListDataSource::setSharedConnection(vdb::Database* db)
{
    g_shared = db;
}

vdb::Database* ListDataSource::sharedConnection()
{
    return g_shared;
}

vdb::Database* ListDataSource::connection() const
{
    // A source given its own callback uses only that: when the callback returns null this throws
    // and does not fall back to the shared connection.
    vdb::Database* d = m_connection ? m_connection() : g_shared;
    if (!d) {
        throw vdb::DbError(0, vdb::JetError::FileNotFound, QStringLiteral("The list database is not open."));
    }
    return d;
}

void ListDataSource::Refresh()
{
    vdb::Database* d = connection();
    std::vector<Record> rows;
    for (const auto& list : Store::ContactsRepository(*d).lists()) {
        rows.push_back(Record{list.id, list.name});
    }
    // Replaced only after the whole read succeeded, so an exception above leaves both the records
    // and the current index untouched.
    m_records = std::move(rows);
    m_current = m_records.empty() ? -1 : 0;
}

void ListDataSource::MoveFirst()
{
    m_current = m_records.empty() ? -1 : 0;
}

bool ListDataSource::FindID(int id)
{
    for (int i = 0; i < recordCount(); ++i) {
        if (m_records[size_t(i)].ID == id) {
            m_current = i;
            return true;
        }
    }
    return false;
}

int ListDataSource::ID() const
{
    if (!hasCurrent()) {
        throw vdb::DbError(0, NoCurrentRecord, QStringLiteral("No current record."));
    }
    const int id = m_records[size_t(m_current)].ID;
    if (!Store::ContactsRepository(*connection()).listExists(id)) {
        throw vdb::DbError(
            0, vdb::JetError::RecordDeleted, QStringLiteral("The list was deleted by another user."));
    }
    return id;
}

QString ListDataSource::name() const
{
    return hasCurrent() ? m_records[size_t(m_current)].name : QString();
}
