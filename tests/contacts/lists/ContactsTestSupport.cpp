/*
 * Builds a throwaway data folder with a list and a history database and fills it with rows for the
 * contact tests. A test calls freshFolder first, opens the list file it returns, and passes that
 * connection to the functions that insert and count. Opening the same file twice gives two
 * independent connections, each with its own busy time-out. The picker set-up stands apart: it
 * touches only stored settings and page globals.
 */
#include "ContactsTestSupport.h"

#include <QDir>
#include <QVariant>

#include "Database.h"
#include "ListPickerPanel.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "Schema.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"

namespace ContactsTest {

Folder freshFolder()
{
    Folder f;
    f.path = TestEnvironment::newFolder(QStringLiteral("data"));
    // The list file lies in this subfolder, so the folder must exist before the schema code
    // creates the file.
    QDir().mkpath(f.path + QStringLiteral("/data"));
    QDir().mkpath(f.path + QStringLiteral("/history"));
    f.listDb = Store::listDbPath(f.path);
    Schema::createFile(f.listDb, Schema::Kind::List);
    Schema::createFile(Store::historyDbPath(f.path), Schema::Kind::History);
    // This is a global: after a second call, program code works on the newer folder.
    ServerPath = f.path;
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

qint64 addContact(vdb::Database& db, int listId, const QString& email, const QString& name)
{
    db.exec(QStringLiteral("INSERT INTO addresses (listID, email, name) VALUES (?, ?, ?)"),
        {listId, email, name});
    return db.lastInsertId();
}

std::vector<qint64> addContacts(vdb::Database& db, int listId, int n)
{
    std::vector<qint64> ids;
    vdb::Transaction tx(db);
    vdb::Statement st =
        db.prepare(QStringLiteral("INSERT INTO addresses (listID, email, name) VALUES (?, ?, ?)"));
    for (int i = 0; i < n; ++i) {
        st.bind(1, listId);
        st.bind(2, QStringLiteral("c%1@example.com").arg(i));
        st.bind(3, QStringLiteral("Name %1").arg(i));
        st.exec();
        // The ID has to be taken after each insert, since the connection remembers just the last
        // one.
        ids.push_back(db.lastInsertId());
    }
    tx.commit();
    return ids;
}

qint64 count(vdb::Database& db, const QString& sql, const std::vector<QVariant>& values)
{
    return db.scalar(sql, values).toLongLong();
}

void startPickerPage(const char* pageKey, const char* lastListSetting)
{
    Module1::DeleteSettingX(Module1::AppName, "Main", lastListSetting);
    Module1::DeleteSettingX(Module1::AppName, "Main", ListPickerPanel::idMarkerKey(lastListSetting));
    CurrentPageName = QString::fromLatin1(pageKey);
    SynchroListsFlag = false;
    CurrentListID = 0;
    CurrentListIndex = -1;
}

}  // namespace ContactsTest
