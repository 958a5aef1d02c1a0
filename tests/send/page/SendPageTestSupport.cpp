/*
 * Builds a data folder with empty list and history databases and changes or reads them with plain
 * SQL. freshFolder comes first and redirects the process-wide ServerPath and key file, so the
 * folder made last is the current one. The smtp helpers use no WHERE clause and so count on that
 * table having a single row.
 */
#include "SendPageTestSupport.h"

#include <QDir>
#include <QStringList>

#include "Database.h"
#include "Schema.h"
#include "SecretBox.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"

namespace SendPageTest {

Folder freshFolder()
{
    Folder f;
    f.path = TestEnvironment::newFolder(QStringLiteral("data"));
    QDir().mkpath(f.path + QStringLiteral("/data"));
    QDir().mkpath(f.path + QStringLiteral("/history"));
    f.listDb = Store::listDbPath(f.path);
    Schema::createFile(f.listDb, Schema::Kind::List);
    Schema::createFile(Store::historyDbPath(f.path), Schema::Kind::History);
    ServerPath = f.path;
    SecretBox::setDataFolderKeyFile(f.path + QStringLiteral("/data/secret.key"));
    return f;
}

std::unique_ptr<vdb::Database> open(const QString& path, int busyTimeoutMs)
{
    return vdb::Database::open(path, QString(), vdb::OpenMode::ReadWrite, busyTimeoutMs);
}

int addList(vdb::Database& db, const QString& name)
{
    db.exec(QStringLiteral("INSERT INTO lists (name, code) VALUES (?, ?)"), {name, QStringLiteral("CODE")});
    return int(db.lastInsertId());
}

qint64 addContact(vdb::Database& db, int listId, const QString& email, bool active)
{
    db.exec(QStringLiteral("INSERT INTO addresses (listID, email, name, active) VALUES (?, ?, ?, ?)"),
        {listId, email, QStringLiteral("N"), active ? 1 : 0});
    return db.lastInsertId();
}

// SQL cannot bind a column name as a parameter, so it is joined into the statement and must be a
// literal column name from the test.
QVariant field(vdb::Database& db, const QString& column)
{
    return db.scalar(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM smtp"));
}

void setField(vdb::Database& db, const QString& column, const QVariant& value)
{
    db.exec(QStringLiteral("UPDATE smtp SET ") + column + QStringLiteral(" = ?"), {value});
}

QString rowDump(vdb::Database& db)
{
    vdb::Statement st = db.prepare(QStringLiteral("SELECT * FROM smtp"));
    QStringList parts;
    while (st.next()) {
        for (int i = 0; i < st.columnCount(); ++i) {
            const QVariant v = st.value(i);
            // The type is part of the text, so a value that changes from the number 50 to the text
            // "50" shows as a difference, and NULL stays distinct from an empty string.
            parts << st.columnName(i) + QLatin1Char('=')
                    + (v.isValid() ? QString::fromLatin1(v.typeName()) + QLatin1Char(':') + v.toString()
                                   : QStringLiteral("NULL"));
        }
    }
    return parts.join(QLatin1Char('|'));
}

}  // namespace SendPageTest
