// Reading a row's columns into fields in one call: in order from the first column named, text as
// text (NULL as ""), integers as integers, on a real file.
#include <gtest/gtest.h>

#include "Database.h"
#include "ReadColumns.h"
#include "TestEnvironment.h"

TEST(ReadColumns, ReadsTheColumnsFromTheFirstOneNamedInOrderIntoTheFields)
{
    const QString path = TestEnvironment::newFolder(QStringLiteral("db")) + QStringLiteral("/columns.db");
    auto db = vdb::Database::open(path, QString(), vdb::OpenMode::Create);
    db->exec(QStringLiteral(
        "CREATE TABLE t (ID INTEGER PRIMARY KEY, skipped TEXT, title TEXT, size INTEGER, note TEXT)"));
    db->exec(QStringLiteral("INSERT INTO t VALUES (?, ?, ?, ?, ?)"),
        {qint64(7), QStringLiteral("no"), QStringLiteral("\u00e9t\u00e9"), qint64(1) << 40, QVariant()});

    vdb::Statement st = db->prepare(QStringLiteral("SELECT ID, skipped, title, size, note FROM t"));
    ASSERT_TRUE(st.next());
    qint64 id = 0;
    vdb::readColumns(st, 0, id);
    EXPECT_EQ(id, 7);

    QString title = QStringLiteral("old");
    qint64 size = 0;
    QString note = QStringLiteral("old");
    vdb::readColumns(st, 2, title, size, note);
    EXPECT_EQ(title, QStringLiteral("\u00e9t\u00e9"));
    EXPECT_EQ(size, qint64(1) << 40);
    EXPECT_TRUE(note.isEmpty());
}
