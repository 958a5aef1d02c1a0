/*
 * Builds a new data folder, opens its list database and fills it with plain SQL inserts, which
 * lets the grid tests run on real rows. The insert helpers write through the connection they are
 * handed, and a contact needs the id that addList returned for its list.
 */
#include "ContactGridTestSupport.h"

#include <QDir>

#include "Schema.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"

namespace ContactGridTest {

Folder freshFolder()
{
    Folder f;
    f.root = TestEnvironment::newFolder("data");
    Schema::createFreshFolder(f.root);
    f.listDb = Store::listDbPath(f.root);
    // The schema is created first, so the tables are there when this connection opens.
    f.db = vdb::Database::open(f.listDb);
    return f;
}

qint64 addList(vdb::Database& db, const QString& name)
{
    db.exec("INSERT INTO lists (name, code) VALUES (?, ?)", {name, QString("code")});
    return db.lastInsertId();
}

qint64 addContact(vdb::Database& db, qint64 listId, const QString& email, const QString& name, int active,
    int enabled, int hasnotes, const QString& info1)
{
    db.exec("INSERT INTO addresses (listID, email, name, active, enabled, hasnotes, info1) VALUES (?, ?, ?, "
            "?, ?, ?, ?)",
        {listId, email, name, active, enabled, hasnotes, info1});
    return db.lastInsertId();
}

void addMany(vdb::Database& db, qint64 listId, int n, int groups)
{
    vdb::Transaction tx(db);
    auto st = db.prepare("INSERT INTO addresses (listID, email, name, info1) VALUES (?, ?, ?, ?)");
    for (int i = 1; i <= n; ++i) {
        st.reset();
        st.bind(1, listId);
        st.bind(2, QString("c%1@x.test").arg(i, 6, 10, QChar('0')));
        st.bind(3, QString("Name %1").arg(i));
        // With four groups, contact 1 gets G1 and contact 4 gets G0. A zero here would divide by
        // zero.
        st.bind(4, QString("G%1").arg(i % groups));
        st.exec();
    }
    tx.commit();
}

QString artifactFolder()
{
    const QString dir = QStringLiteral(VELMORA_BINARY_DIR "/test-artifacts/contactgrid");
    QDir().mkpath(dir);
    return dir;
}

}  // namespace ContactGridTest
