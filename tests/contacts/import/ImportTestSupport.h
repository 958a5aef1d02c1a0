#pragma once

// A real list.db made by the schema code, files written byte for byte, and a helper that runs an
// import to its end through the event loop.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

#include "ImportRun.h"

namespace vdb {
class Database;
}

namespace ImportTest {

struct ListDb
{
    QString folder;
    QString path;
    std::unique_ptr<vdb::Database> db;
    int listA = 0;
    int listB = 0;
};

// A fresh data folder with list.db holding two empty lists.
ListDb freshListDb();
QString writeFile(const QString& name, const QByteArray& bytes);
qint64 addContact(
    vdb::Database& db, int listId, const QString& email, bool active = true, const QString& name = QString());
qint64 scalar(vdb::Database& db, const QString& sql, const std::vector<QVariant>& values = {});
QByteArray fileBytes(const QString& path);

// Runs an import to its end; answers its result.
qint64 run(vdb::Database& db, const ContactImport::ContactApplier::Settings& s,
    std::unique_ptr<ContactImport::EntrySource> source);
qint64 runCsv(vdb::Database& db, int listId, const QString& mode, const QString& file, const QString& pattern,
    bool noDuplicates = true, bool resubscribe = false, bool skipFirst = false, QChar sep = QLatin1Char(';'));

}  // namespace ImportTest
