#pragma once

// A list page's data source on the table `lists` of list.db: the rows read by the last Refresh,
// in table order, and a current record. Reading the current record's ID checks that the row
// still exists, so a list deleted by another user is reported the way the rest of the program
// expects (RecordDeleted), and no current record gives NoCurrentRecord.

#include <QString>

#include <functional>
#include <vector>

namespace vdb {
class Database;
}

class ListDataSource
{
public:
    // Error number of a read without a current record.
    static constexpr int NoCurrentRecord = 3021;

    struct Record
    {
        int ID = 0;
        QString name;
    };

    // `connection` gives the list.db connection to read through; without one the shell's shared
    // connection (ListDataSource::setSharedConnection) is used.
    explicit ListDataSource(std::function<vdb::Database*()> connection = {});

    // Re-reads the table; the first record becomes current (none when the table is empty).
    // Throws vdb::DbError; on failure the records read before stay.
    void Refresh();

    const std::vector<Record>& records() const { return m_records; }
    int recordCount() const { return int(m_records.size()); }
    bool hasCurrent() const { return m_current >= 0 && m_current < recordCount(); }
    void MoveFirst();
    // Makes the record with this ID current; false (current record unchanged) when there is none.
    bool FindID(int id);

    // The current record's ID; throws vdb::DbError NoCurrentRecord without one and RecordDeleted
    // when its row is gone from the database.
    int ID() const;
    // The current record's name as last read; empty without a current record.
    QString name() const;

    // The connection of the main window, used by every data source made without its own.
    static void setSharedConnection(vdb::Database* db);
    static vdb::Database* sharedConnection();

    // The connection this source reads through; throws vdb::DbError when there is none.
    vdb::Database* connection() const;

private:
    std::function<vdb::Database*()> m_connection;
    std::vector<Record> m_records;
    int m_current = -1;
};
