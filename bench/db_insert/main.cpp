// Inserts contact-like rows in one transaction, through the database layer and through a bare
// SQLite C API loop, each into a plain and a keyed file, and prints rows per second.
//
//   bench_db_insert [rows] [folder]      (defaults: 1000000 rows, a temporary folder)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <cstdlib>

#include "Database.h"

namespace {

// The 22 columns are ID, listID, name, email, thirteen info fields, active, enabled, notes,
// hasnotes and subscrdate. The index on listID has to be maintained on each insert, so its cost is
// part of both measured times.
const char* kSchema =
    "CREATE TABLE addresses (ID INTEGER PRIMARY KEY AUTOINCREMENT, listID INTEGER, name TEXT, "
    "email TEXT, info1 TEXT, info2 TEXT, info3 TEXT, info4 TEXT, info5 TEXT, info6 TEXT, "
    "info7 TEXT, info8 TEXT, info9 TEXT, info10 TEXT, info11 TEXT, info12 TEXT, info13 TEXT, "
    "active INTEGER, enabled INTEGER, notes TEXT, hasnotes INTEGER, subscrdate TEXT);"
    "CREATE INDEX ix_addresses_listID ON addresses(listID);";

// ID is left out, so SQLite assigns it. That leaves 21 placeholders, and both insert loops bind by
// their position: 1 to 3 for listID, name and email, 4 to 16 for the info fields, 17 to 21 for the
// rest. A change to the column order must be repeated in both loops.
const char* kInsert =
    "INSERT INTO addresses (listID, name, email, info1, info2, info3, info4, info5, info6, info7, "
    "info8, info9, info10, info11, info12, info13, active, enabled, notes, hasnotes, subscrdate) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

struct RowText
{
    QByteArray name, email, info, notes, date;
};

// The text depends on i alone, so both sides store identical rows. One row in ten has a note. The
// day is 10 + i % 18, which stays within 10 to 27 and so always has two digits: i = 0 gives
// 2024-01-10, i = 17 gives 2024-01-27.
RowText rowText(qint64 i)
{
    RowText r;
    r.name = "Contact " + QByteArray::number(i);
    r.email = "contact" + QByteArray::number(i) + "@example.org";
    r.info = "info " + QByteArray::number(i % 977);
    r.notes = (i % 10 == 0) ? QByteArray("a note about this contact") : QByteArray();
    r.date = "2024-01-" + QByteArray::number(10 + i % 18) + " 12:00:00";
    return r;
}

// Opening the file and creating the schema come before the clock starts. The time returned covers
// preparing the statement, building and binding the texts, the inserts and the commit, but not
// closing the file.
double viaLayer(const QString& path, const QString& key, qint64 rows)
{
    auto db = vdb::Database::open(path, key, vdb::OpenMode::Create);
    db->execScript(QString::fromLatin1(kSchema));
    QElapsedTimer t;
    t.start();
    vdb::Transaction tx(*db);
    vdb::Statement st = db->prepare(QString::fromLatin1(kInsert));
    for (qint64 i = 0; i < rows; ++i) {
        const RowText r = rowText(i);
        st.bind(1, static_cast<qint64>(1 + i % 5));
        st.bind(2, r.name.constData());
        st.bind(3, r.email.constData());
        for (int k = 0; k < 13; ++k) {
            st.bind(4 + k, r.info.constData());
        }
        st.bind(17, true);
        st.bind(18, true);
        // An empty note is stored as NULL rather than as empty text, as in viaRawApi, and hasnotes
        // is set to match.
        if (r.notes.isEmpty()) {
            st.bind(19, vdb::Null{});
        } else {
            st.bind(19, r.notes.constData());
        }
        st.bind(20, !r.notes.isEmpty());
        st.bind(21, r.date.constData());
        st.exec();
    }
    tx.commit();
    return t.nsecsElapsed() / 1e9;
}

// Three codes pass because sqlite3_exec reports SQLITE_OK while a finished insert step reports
// SQLITE_DONE. The message belongs to the connection's latest failure, so call this directly after
// the call it checks.
bool check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        return false;
    }
    return true;
}

// Mirrors viaLayer step by step, with the clock started and stopped at the same points, so that
// the ratio compares the same work. Errors end the process here instead of being thrown.
double viaRawApi(const QString& path, const QString& key, qint64 rows)
{
    sqlite3* db = nullptr;
    if (!check(sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            db, "open")) {
        std::exit(1);
    }
    // The key must be set before anything reads or writes the file. An empty key skips the call
    // and leaves a plain database.
    if (!key.isEmpty()) {
        const QByteArray k = key.toUtf8();
        sqlite3_key(db, k.constData(), static_cast<int>(k.size()));
    }
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    if (!check(sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr), db, "schema")) {
        std::exit(1);
    }
    QElapsedTimer t;
    t.start();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &st, nullptr);
    for (qint64 i = 0; i < rows; ++i) {
        const RowText r = rowText(i);
        sqlite3_bind_int64(st, 1, 1 + i % 5);
        // The -1 lets SQLite find the length from the terminating zero. SQLITE_TRANSIENT makes it
        // copy the text, since r is gone after this pass while the binding stays in the statement.
        sqlite3_bind_text(st, 2, r.name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, r.email.constData(), -1, SQLITE_TRANSIENT);
        for (int k = 0; k < 13; ++k) {
            sqlite3_bind_text(st, 4 + k, r.info.constData(), -1, SQLITE_TRANSIENT);
        }
        sqlite3_bind_int(st, 17, 1);
        sqlite3_bind_int(st, 18, 1);
        if (r.notes.isEmpty()) {
            sqlite3_bind_null(st, 19);
        } else {
            sqlite3_bind_text(st, 19, r.notes.constData(), -1, SQLITE_TRANSIENT);
        }
        sqlite3_bind_int(st, 20, r.notes.isEmpty() ? 0 : 1);
        sqlite3_bind_text(st, 21, r.date.constData(), -1, SQLITE_TRANSIENT);
        if (!check(sqlite3_step(st), db, "insert")) {
            std::exit(1);
        }
        // A stepped statement refuses new bindings until it is reset.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (!check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit")) {
        std::exit(1);
    }
    const double s = t.nsecsElapsed() / 1e9;
    sqlite3_close(db);
    return s;
}

}  // namespace

// Non-numeric text for the row count converts to 0 and ends in the usage message.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 rows = args.size() > 1 ? args[1].toLongLong() : 1000000;
    QTemporaryDir tmp(args.size() > 2 ? args[2] + QLatin1String("/bench-db-XXXXXX")
                                      : QDir::tempPath() + QLatin1String("/bench-db-XXXXXX"));
    if (rows <= 0 || !tmp.isValid()) {
        std::fprintf(stderr, "usage: bench_db_insert [rows] [folder]\n");
        return 2;
    }
    // A throw-away key for the benchmark file only.
    const QString key = QStringLiteral("bench-key");
    // The order of the runs matters: the closing ratios divide best[1] by best[0] and best[3] by
    // best[2], layer over raw.
    struct Run
    {
        const char* label;
        bool layer;
        bool keyed;
    };
    const Run runs[] = {
        {"raw sqlite3 C API, plain", false, false},
        {"database layer,    plain", true, false},
        {"raw sqlite3 C API, keyed", false, true},
        {"database layer,    keyed", true, true},
    };
    std::printf(
        "%lld contact rows (22 columns, one index), one transaction each\n", static_cast<long long>(rows));
    // Two rounds, best of each: the first run on a machine also pays for warming the caches.
    constexpr int kRounds = 2;
    double best[4] = {0, 0, 0, 0};
    int n = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < 4; ++i) {
            const Run& r = runs[i];
            // The counter runs on across rounds, so each run starts on a new file, run0.db to
            // run7.db.
            const QString path = tmp.filePath(QStringLiteral("run%1.db").arg(n++));
            try {
                const double s = r.layer ? viaLayer(path, r.keyed ? key : QString(), rows)
                                         : viaRawApi(path, r.keyed ? key : QString(), rows);
                // Zero means not measured yet, so the first round always fills the slot.
                if (best[i] == 0 || s < best[i]) {
                    best[i] = s;
                }
            } catch (const vdb::DbError& e) {
                std::fprintf(stderr, "%s: %s\n", r.label, e.what());
                return 1;
            }
            QFile::remove(path);
        }
    }
    for (int i = 0; i < 4; ++i) {
        std::printf("%s: %8.2f s  %10.0f rows/s\n", runs[i].label, best[i], rows / best[i]);
    }
    std::printf("layer / raw: plain %.2f, keyed %.2f (time ratio, best of %d)\n", best[1] / best[0],
        best[3] / best[2], kRounds);
    return 0;
}
