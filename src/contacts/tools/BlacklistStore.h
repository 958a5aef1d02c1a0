#pragma once

// The blacklist row of list.db: two texts, addresses and domains, one entry per line. The table
// holds one row, made by the schema code; nothing here adds or deletes rows. Texts are handed back
// with LF line ends whatever the file holds (an older installation stored CR LF).

#include <QString>

#include <optional>

namespace vdb {
class Database;
}

class BlacklistStore
{
public:
    struct Lists
    {
        QString addresses;
        QString domains;
    };

    // The connection is not owned.
    explicit BlacklistStore(vdb::Database& db)
        : m_db(db)
    {
    }

    // The stored row; Nulls read as empty texts. Throws vdb::DbError, with JetError::RecordDeleted
    // when the table has no row.
    Lists read();
    // Writes the texts that are given (a box nobody edited is left as another user stored it).
    // Throws vdb::DbError; RecordDeleted when the row is gone.
    void write(const std::optional<QString>& addresses, const std::optional<QString>& domains);

    // CR LF and lone CR become LF.
    static QString normaliseLineEnds(const QString& text);

private:
    vdb::Database& m_db;
};
