#pragma once

// A data folder made by the store's schema code, its list.db open, and helpers that add lists
// and contacts for the contact-grid tests.

#include <QString>

#include <memory>

#include "Database.h"

namespace ContactGridTest {

struct Folder
{
    QString root;
    QString listDb;
    std::unique_ptr<vdb::Database> db;
};

Folder freshFolder();
qint64 addList(vdb::Database& db, const QString& name);
qint64 addContact(vdb::Database& db, qint64 listId, const QString& email, const QString& name, int active = 1,
    int enabled = 1, int hasnotes = 0, const QString& info1 = QString());
// `n` contacts "c000001@x.test" ... in one transaction; info1 cycles through `groups` values.
void addMany(vdb::Database& db, qint64 listId, int n, int groups = 4);

// Where tests leave files a person may look at (PNG pages, screenshots); kept after the run.
QString artifactFolder();

}  // namespace ContactGridTest
