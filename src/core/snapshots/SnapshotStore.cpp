/*
 * Lists, adds and deletes the snapshot rows of a helper database. A table name cannot be a bound
 * parameter, so every statement takes it through checkedTable, while titles, texts and ids are
 * bound. The row functions work on the connection they are given; the shared one is only kept here
 * for callers to fetch.
 */
#include "SnapshotStore.h"

#include <stdexcept>

#include "Database.h"

namespace {
vdb::Database* g_helperDb = nullptr;

const QString& checkedTable(const QString& table)
{
    // Throws before the SQL text exists, so an unknown name never reaches the database.
    if (!SnapshotStore::isSnapshotTable(table)) {
        throw std::invalid_argument("not a snapshot table");
    }
    return table;
}
}  // namespace

const QStringList& SnapshotStore::tables()
{
    static const QStringList names = {
        QStringLiteral("snapsend"),
        QStringLiteral("snappop3"),
        QStringLiteral("snapbounce"),
        QStringLiteral("snapblack"),
        QStringLiteral("snapquery"),
        QStringLiteral("snapsettings"),
        QStringLiteral("snapimport"),
        QStringLiteral("snapimportoe"),
    };
    return names;
}

bool SnapshotStore::isSnapshotTable(const QString& table)
{
    return tables().contains(table);  // exact: the table names are ours
}

void SnapshotStore::setHelperDatabase(vdb::Database* db)
{
    g_helperDb = db;
}

vdb::Database* SnapshotStore::helperDatabase()
{
    return g_helperDb;
}

std::vector<SnapshotStore::Row> SnapshotStore::rows(vdb::Database& db, const QString& table)
{
    vdb::Statement st = db.prepare(
        QStringLiteral("SELECT rowid, title, snapshot FROM %1 ORDER BY rowid").arg(checkedTable(table)));
    std::vector<Row> out;
    while (st.next()) {
        out.push_back(Row{st.integer(0), st.text(1), st.text(2)});
    }
    return out;
}

qint64 SnapshotStore::add(
    vdb::Database& db, const QString& table, const QString& title, const QString& snapshot)
{
    db.exec(QStringLiteral("INSERT INTO %1 (title, snapshot) VALUES (?, ?)").arg(checkedTable(table)),
        {title.left(TitleLength), snapshot});
    // Belongs to the latest insert on this connection, so it has to be read before another one
    // runs.
    return db.lastInsertId();
}

bool SnapshotStore::remove(vdb::Database& db, const QString& table, qint64 id)
{
    return db.exec(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(checkedTable(table)), {id}) > 0;
}
