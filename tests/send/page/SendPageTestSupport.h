#pragma once

// A data folder with a real list.db made by the program's own schema code, its secret key, and
// helpers to put lists, contacts and sending settings in place with plain statements.

#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace vdb {
class Database;
}

namespace SendPageTest {

struct Folder
{
    QString path;
    QString listDb;
};

// A fresh data folder; ServerPath and the data folder's secret key point at it.
Folder freshFolder();
std::unique_ptr<vdb::Database> open(const QString& path, int busyTimeoutMs = 5000);
int addList(vdb::Database& db, const QString& name);
qint64 addContact(vdb::Database& db, int listId, const QString& email, bool active = true);
// The smtp row's columns as stored (raw values), by name.
QVariant field(vdb::Database& db, const QString& column);
void setField(vdb::Database& db, const QString& column, const QVariant& value);
// The whole row as one text, to tell whether anything changed.
QString rowDump(vdb::Database& db);

}  // namespace SendPageTest
