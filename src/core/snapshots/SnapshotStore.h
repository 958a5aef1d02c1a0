#pragma once

// The named snapshots of the helper database: one table per window, rows of (title, snapshot).
// Table names come from the fixed list below only; nothing else ever names a table in SQL.

#include <QString>
#include <QStringList>

#include <vector>

namespace vdb {
class Database;
}

class SnapshotStore
{
public:
    struct Row
    {
        qint64 id = 0;
        QString title;
        QString snapshot;
    };

    // The widest title stored; longer titles are cut.
    static constexpr int TitleLength = 255;

    // snapsend, snappop3, snapbounce, snapblack, snapquery, snapsettings, snapimport, snapimportoe.
    static const QStringList& tables();
    static bool isSnapshotTable(const QString& table);

    // The connection to helper.db that the snapshot windows use (not owned); the start-up sets it
    // once the data folder is open. nullptr: no helper database, every store fails.
    static void setHelperDatabase(vdb::Database* db);
    static vdb::Database* helperDatabase();

    // Rows in record order. Throws vdb::DbError; std::invalid_argument for an unknown table.
    static std::vector<Row> rows(vdb::Database& db, const QString& table);
    // Adds a row and answers its id. The same throws.
    static qint64 add(vdb::Database& db, const QString& table, const QString& title, const QString& snapshot);
    // Deletes the row `id`; false when no such row was there any more.
    static bool remove(vdb::Database& db, const QString& table, qint64 id);
};
