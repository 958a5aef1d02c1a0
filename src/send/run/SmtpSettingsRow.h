#pragma once

// The sending settings row: the one row of table smtp of list.db, which every user of a shared
// data folder edits. Reading changes nothing; writing updates only the columns given, so one
// user's edit of a field does not overwrite the fields another user changed meanwhile.
//
// The password column holds the protected form of the data folder's secret box; an old clear
// value is read as it stands and is protected when it is written next.

#include <QHash>
#include <QString>
#include <QVariant>

#include <vector>

namespace vdb {
class Database;
}

class SmtpSettingsRow
{
public:
    enum class Kind { Text, Bool, Int, Password };
    struct Column
    {
        const char* name;
        Kind kind;
    };
    // Every column of the row that the send page binds (the columns of SendField's table).
    static const std::vector<Column>& columns();
    static Kind kindOf(const QString& column);

    // Values as the page holds them: Text and Password as QString (never null), Bool as bool,
    // Int as int (an empty or non-numeric value reads 0).
    using Values = QHash<QString, QVariant>;

    explicit SmtpSettingsRow(vdb::Database* db)
        : m_db(db)
    {
    }

    // Reads the row. Throws vdb::DbError (RecordDeleted when the table holds no row) or
    // RuntimeError when a protected password cannot be opened.
    Values read();
    // Writes `changed` (a subset of the columns) into the row in one statement. Text values are
    // cut to 255 characters, the password is protected first. Throws vdb::DbError or RuntimeError.
    void write(const Values& changed);

    // The value a stored field gives the page.
    static QVariant normalise(Kind kind, const QVariant& stored);

private:
    vdb::Database* m_db;
};
