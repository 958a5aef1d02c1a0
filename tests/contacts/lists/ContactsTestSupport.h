#pragma once

// A real list.db made by the program's own schema code, with lists and contacts filled in through
// plain statements, and a second connection that plays another user of the data folder.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace vdb {
class Database;
}

namespace ContactsTest {

struct Folder
{
    QString path;  // the data folder (ServerPath)
    QString listDb;  // its data/list.db
};

// A fresh data folder; ServerPath points at it.
Folder freshFolder();
std::unique_ptr<vdb::Database> open(const QString& path, int busyTimeoutMs = 5000);

int addList(vdb::Database& db, const QString& name);
qint64 addContact(vdb::Database& db, int listId, const QString& email, const QString& name = QString());
// Adds `n` contacts "c<i>@example.com" in one transaction; returns their IDs in order.
std::vector<qint64> addContacts(vdb::Database& db, int listId, int n);
qint64 count(vdb::Database& db, const QString& sql, const std::vector<QVariant>& values = {});

// A page on a list picker starts afresh: no remembered list under `lastListSetting`, the page
// `pageKey` in front, no list chosen and the lists not synchronised between pages.
void startPickerPage(const char* pageKey, const char* lastListSetting);

}  // namespace ContactsTest
