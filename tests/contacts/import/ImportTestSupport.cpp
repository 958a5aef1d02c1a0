/*
 * Builds list databases and input files for the import tests and drives an import until it reports
 * its end. A test starts with a database holding two lists, adds contacts or files, runs an import
 * and reads the outcome back with a scalar query. The CSV variant only prepares settings and an
 * entry source, then hands both to the general runner, which owns the source from there on.
 */
#include "ImportTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "ContactCsvReader.h"
#include "CsvEntrySource.h"
#include "Database.h"
#include "Schema.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"

namespace ImportTest {

ListDb freshListDb()
{
    ListDb l;
    l.folder = TestEnvironment::newFolder(QStringLiteral("data"));
    QDir().mkpath(l.folder + QStringLiteral("/data"));
    l.path = Store::listDbPath(l.folder);
    Schema::createFile(l.path, Schema::Kind::List);
    l.db = vdb::Database::open(l.path);
    l.db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('A', 'A')"));
    // Each id is read straight after its own insert, because the next insert replaces the last id.
    l.listA = int(l.db->lastInsertId());
    l.db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('B', 'B')"));
    l.listB = int(l.db->lastInsertId());
    return l;
}

QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = TestEnvironment::newFolder(QStringLiteral("files")) + QLatin1Char('/') + name;
    QFile f(path);
    // A short write counts as a failure too; the caller then gets an empty path instead of a
    // truncated file.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        return QString();
    }
    return path;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads the same as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qint64 addContact(vdb::Database& db, int listId, const QString& email, bool active, const QString& name)
{
    db.exec(
        QStringLiteral("INSERT INTO addresses (listID, email, name, active, subscrdate) VALUES (?, ?, ?, ?, "
                       "'2001-01-01 00:00:00')"),
        {listId, email, name, active ? 1 : 0});
    return db.lastInsertId();
}

qint64 scalar(vdb::Database& db, const QString& sql, const std::vector<QVariant>& values)
{
    // A NULL or non-numeric value comes back as 0.
    return db.scalar(sql, values).toLongLong();
}

qint64 run(vdb::Database& db, const ContactImport::ContactApplier::Settings& s,
    std::unique_ptr<ContactImport::EntrySource> source)
{
    ContactImport::ImportRun r(db, s, std::move(source));
    // The spy is connected before the start, and its wait turns the event loop for at most 60
    // seconds. A run that has not finished by then answers -1000.
    QSignalSpy done(&r, &ContactImport::ImportRun::finished);
    r.start();
    if (!done.wait(60000)) {
        return -1000;
    }
    return r.result();
}

qint64 runCsv(vdb::Database& db, int listId, const QString& mode, const QString& file, const QString& pattern,
    bool noDuplicates, bool resubscribe, bool skipFirst, QChar sep)
{
    ContactCsvReader reader;
    reader.CsvSplit(file, sep);
    const int first = reader.CsvLineSplit(reader.CsvLine(1), sep);
    ContactImport::ContactApplier::Settings s;
    s.listId = listId;
    s.mode = ContactImport::modeOf(mode);
    s.noDuplicates = noDuplicates;
    s.resubscribe = resubscribe;
    return run(db, s, std::make_unique<ContactImport::CsvEntrySource>(file, sep, pattern, first, skipFirst));
}

}  // namespace ImportTest
