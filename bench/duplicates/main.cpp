// The duplicate finder on a big list.db: from the search command to its filled, painted result
// grid, beside the fastest plain ways to the same rows, each read into memory: every contact whose
// compared address (trimmed, in lower case) another contact of the lists holds too, with its
// list's name and the columns the grid shows, in the grid's order (compared address, then ID).
// The plain ways: (a) an index on the compared address, made once before the rounds (as a
// database built for this one question would hold it), and one query that takes the groups from
// it; (b) a sort in memory: every contact's ID and compared address read and sorted, then the rows
// of the addresses held more than once read by their keys in that order through one prepared
// statement; (c) the same index scanned in its order for runs of one address, then their rows by
// key. The fastest of them is the floor. For scale the older reference, a join on
// LCASE(TRIM()) without an index, is printed too. Every side runs once to warm up, then five
// rounds in which the order of the sides alternates; the median of each side counts, and the row
// counts and the order of the IDs of every side are checked in every round.
//
//   bench_duplicates [contacts] [duplicated addresses] [folder]
//   bench_duplicates <folder>
//   (defaults: 1000000 contacts over 20 lists, 100000 addresses held twice, a temporary folder)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Database.h"
#include "DuplicateFinder.h"
#include "DuplicatesModel.h"
#include "Schema.h"
#include "StoreGlobals.h"
#include "frmDuplicates.h"

namespace {

constexpr int kLists = 20;

void fill(vdb::Database& db, qint64 contacts, qint64 duplicated)
{
    vdb::Transaction tx(db);
    for (int l = 1; l <= kLists; ++l) {
        db.exec(QStringLiteral("INSERT INTO lists (name, code) VALUES (?, 'CODE')"),
            {QStringLiteral("List %1").arg(l)});
    }
    vdb::Statement st =
        db.prepare(QStringLiteral("INSERT INTO addresses (listID, email, name, info1) VALUES (?, ?, ?, ?)"));
    for (qint64 i = 0; i < contacts; ++i) {
        // The first 2 x duplicated contacts hold each duplicated address twice, in two lists and
        // in two letter cases; the rest hold addresses of their own.
        const qint64 n = i < 2 * duplicated ? i / 2 : i;
        QString email = QStringLiteral("person%1@example.com").arg(n);
        if (i < 2 * duplicated && i % 2 == 1) {
            email = email.toUpper();
        }
        st.bind(1, qint64(i % kLists + 1));
        st.bind(2, email);
        st.bind(3, QStringLiteral("Name %1").arg(i));
        st.bind(4, QStringLiteral("info %1").arg(i % 1000));
        st.exec();
    }
    tx.commit();
}

// The rows the finder shows, read by one query: each duplicated contact with its list's name and
// every column of the grid, as text, ordered by compared address and ID.
qint64 plainQuery(vdb::Database& db, std::vector<std::vector<QString>>* rows)
{
    QStringList marks;
    for (int l = 1; l <= kLists; ++l) {
        marks << QStringLiteral("?");
    }
    QString info;
    for (int i = 1; i <= 13; ++i) {
        info += QStringLiteral(", a.info%1").arg(i);
    }
    const QString in = marks.join(QLatin1Char(','));
    vdb::Statement st = db.prepare(QStringLiteral(
        "SELECT a.ID, a.email, l.name, a.name%1, a.subscrdate, a.active, a.enabled, LCASE(TRIM(a.email)) AS k"
        " FROM addresses a JOIN lists l ON l.ID = a.listID WHERE a.listID IN (%2)"
        " AND LCASE(TRIM(a.email)) IN (SELECT LCASE(TRIM(email)) FROM addresses WHERE listID IN (%2)"
        " AND TRIM(email) <> '' GROUP BY LCASE(TRIM(email)) HAVING COUNT(*) > 1)"
        " ORDER BY k, a.ID")
                                       .arg(info, in));
    for (int pass = 0; pass < 2; ++pass) {
        for (int l = 1; l <= kLists; ++l) {
            st.bind(pass * kLists + l, qint64(l));
        }
    }
    rows->clear();
    const int columns = st.columnCount();
    while (st.next()) {
        std::vector<QString> row;
        row.reserve(size_t(columns));
        for (int c = 0; c < columns; ++c) {
            row.push_back(st.text(c));
        }
        rows->push_back(std::move(row));
    }
    return qint64(rows->size());
}

QString listMarks()
{
    QStringList marks;
    for (int l = 1; l <= kLists; ++l) {
        marks << QStringLiteral("?");
    }
    return marks.join(QLatin1Char(','));
}

QString gridColumns(const char* alias)
{
    QString cols = QStringLiteral("%1.ID, %1.email, l.name, %1.name").arg(QLatin1String(alias));
    for (int i = 1; i <= 13; ++i) {
        cols += QStringLiteral(", %1.info%2").arg(QLatin1String(alias)).arg(i);
    }
    return cols + QStringLiteral(", %1.subscrdate, %1.active, %1.enabled").arg(QLatin1String(alias));
}

void readRows(vdb::Statement& st, std::vector<std::vector<QString>>* rows)
{
    const int columns = st.columnCount();
    while (st.next()) {
        std::vector<QString> row;
        row.reserve(size_t(columns));
        for (int c = 0; c < columns; ++c) {
            row.push_back(st.text(c));
        }
        rows->push_back(std::move(row));
    }
}

// (a) The groups from an index on the compared address (bench_ix_compared, made before the rounds):
// every list is selected, so the question is asked of the whole table, which lets the index give
// both the groups and the order without a sort.
qint64 indexedQuery(vdb::Database& db, std::vector<std::vector<QString>>* rows)
{
    vdb::Statement st = db.prepare(QStringLiteral(
        "SELECT %1 FROM addresses a INDEXED BY bench_ix_compared JOIN lists l ON l.ID = a.listID"
        " WHERE lower(trim(a.email)) IN (SELECT k FROM (SELECT lower(trim(email)) AS k, COUNT(*) AS n"
        " FROM addresses INDEXED BY bench_ix_compared GROUP BY lower(trim(email))) WHERE n > 1 AND k <> '')"
        " ORDER BY lower(trim(a.email)), a.ID")
                                       .arg(gridColumns("a")));
    rows->clear();
    readRows(st, rows);
    return qint64(rows->size());
}

// (b) A sort in memory of every compared address with its key, then the rows held more than once
// by key, in that order.
qint64 sortedInMemory(vdb::Database& db, std::vector<std::vector<QString>>* rows)
{
    std::vector<std::pair<QString, qint64>> keys;
    {
        vdb::Statement st = db.prepare(
            QStringLiteral("SELECT ID, email FROM addresses WHERE listID IN (%1)").arg(listMarks()));
        for (int l = 1; l <= kLists; ++l) {
            st.bind(l, qint64(l));
        }
        while (st.next()) {
            QString k = st.text(1).trimmed().toLower();
            if (!k.isEmpty()) {
                keys.emplace_back(std::move(k), st.integer(0));
            }
        }
    }
    std::sort(keys.begin(), keys.end());
    rows->clear();
    vdb::Statement one =
        db.prepare(QStringLiteral("SELECT %1 FROM addresses a JOIN lists l ON l.ID = a.listID WHERE a.ID = ?")
                       .arg(gridColumns("a")));
    for (size_t i = 0; i < keys.size();) {
        size_t j = i + 1;
        while (j < keys.size() && keys[j].first == keys[i].first) {
            ++j;
        }
        if (j - i > 1) {
            for (size_t k = i; k < j; ++k) {
                one.bind(1, keys[k].second);
                readRows(one, rows);
                one.reset();
            }
        }
        i = j;
    }
    return qint64(rows->size());
}

// (c) The same index scanned in its order (key and ID only, from the index alone), the runs of one
// key held more than once, and their rows read by key in that order.
qint64 indexScan(vdb::Database& db, std::vector<std::vector<QString>>* rows)
{
    std::vector<qint64> ids;
    {
        vdb::Statement st = db.prepare(
            QStringLiteral("SELECT lower(trim(email)), ID FROM addresses INDEXED BY bench_ix_compared"
                           " WHERE lower(trim(email)) > '' ORDER BY lower(trim(email)), ID"));
        QByteArray runKey;
        std::vector<qint64> run;
        const auto close = [&] {
            if (run.size() > 1) {
                ids.insert(ids.end(), run.begin(), run.end());
            }
            run.clear();
        };
        while (st.next()) {
            const QByteArray k = st.blob(0);
            if (k != runKey) {
                close();
                runKey = k;
            }
            run.push_back(st.integer(1));
        }
        close();
    }
    rows->clear();
    vdb::Statement one =
        db.prepare(QStringLiteral("SELECT %1 FROM addresses a JOIN lists l ON l.ID = a.listID WHERE a.ID = ?")
                       .arg(gridColumns("a")));
    for (qint64 id : ids) {
        one.bind(1, id);
        readRows(one, rows);
        one.reset();
    }
    return qint64(rows->size());
}

std::vector<qint64> idsOf(const std::vector<std::vector<QString>>& rows)
{
    std::vector<qint64> ids;
    ids.reserve(rows.size());
    for (const auto& r : rows) {
        ids.push_back(r.front().toLongLong());
    }
    return ids;
}

std::vector<qint64> idsOf(const DuplicatesModel& m)
{
    std::vector<qint64> ids;
    for (const DuplicateFinder::Contact& c : m.rows()) {
        ids.push_back(c.id);
    }
    return ids;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

qint64 finder(frmDuplicates& w)
{
    w.ExecuteSearch(w.SelectedListsIDs());
    w.lvwDuplicates->grab();
    return w.model()->rowCount();
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // A first argument that is not a number names the folder.
    bool numeric = false;
    const qint64 first = argc > 1 ? QByteArray(argv[1]).toLongLong(&numeric) : 0;
    const int folderArg = argc > 1 && !numeric ? 1 : 3;
    const qint64 contacts = argc > 1 && numeric ? first : 1000000;
    const qint64 duplicated =
        argc > 2 && numeric ? std::atoll(argv[2]) : std::min<qint64>(100000, contacts / 2);
    if (contacts <= 0 || duplicated < 0 || 2 * duplicated > contacts) {
        std::fprintf(
            stderr, "usage: bench_duplicates [contacts] [duplicated addresses, at most half] [folder]\n");
        return 2;
    }
    QTemporaryDir tmp;
    const QString folder = argc > folderArg ? QString::fromLocal8Bit(argv[folderArg]) : tmp.path();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "the folder %s cannot be made\n", qPrintable(folder));
        return 2;
    }
    const QString path = folder + QStringLiteral("/list.db");
    QFile::remove(path);
    Schema::createFile(path, Schema::Kind::List);
    auto db = vdb::Database::open(path);
    QElapsedTimer t;
    t.start();
    fill(*db, contacts, duplicated);
    std::printf("filled %lld contacts over %d lists (%lld addresses held twice) in %.1f s\n", contacts,
        kLists, duplicated, t.elapsed() / 1000.0);

    frmDuplicates w(db.get());
    w.resize(w.size());
    w.show();
    for (int i = 0; i < w.lstLists->count(); ++i) {
        w.lstLists->item(i)->setCheckState(Qt::Checked);
    }

    // The index of the plain way (a), made before the rounds and left out of its time.
    t.restart();
    db->exec(
        QStringLiteral("CREATE INDEX IF NOT EXISTS bench_ix_compared ON addresses (lower(trim(email)), ID)"));
    std::printf("index on the compared address made in %.0f ms (not counted)\n", double(t.elapsed()));

    struct Side
    {
        const char* name;
        std::function<qint64(std::vector<std::vector<QString>>*)> run;
        std::vector<double> ms;
    };
    std::vector<std::vector<QString>> plainRows;
    std::vector<Side> sides = {
        {"duplicate finder to its painted grid",
            [&](std::vector<std::vector<QString>>*) { return finder(w); }, {}},
        {"(a) query over an index on the compared address", [&](auto* r) { return indexedQuery(*db, r); },
            {}},
        {"(b) sort in memory, rows read by key", [&](auto* r) { return sortedInMemory(*db, r); }, {}},
        {"(c) the index scanned for runs, rows read by key", [&](auto* r) { return indexScan(*db, r); }, {}},
        {"older reference: LCASE(TRIM()) join, no index", [&](auto* r) { return plainQuery(*db, r); }, {}},
    };
    // Warm-up, and the rows of every side checked against the finder's: the same IDs in the same order.
    const qint64 rows = finder(w);
    const std::vector<qint64> finderIds = idsOf(*w.model());
    if (rows != 2 * duplicated) {
        std::fprintf(
            stderr, "count mismatch: %lld rows in the finder, expected %lld\n", rows, 2 * duplicated);
        return 1;
    }
    for (size_t i = 1; i < sides.size(); ++i) {
        const qint64 n = sides[i].run(&plainRows);
        if (n != rows || idsOf(plainRows) != finderIds) {
            std::fprintf(
                stderr, "%s: %lld rows, not the finder's %lld rows in its order\n", sides[i].name, n, rows);
            return 1;
        }
    }
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        // The side that goes first turns with each round.
        for (size_t k = 0; k < sides.size(); ++k) {
            Side& side = sides[(k + size_t(round)) % sides.size()];
            t.restart();
            const qint64 n = side.run(&plainRows);
            side.ms.push_back(double(t.nsecsElapsed()) / 1e6);
            if (n != 2 * duplicated) {
                std::fprintf(stderr, "count mismatch in round %d (%s): %lld rows, expected %lld\n", round,
                    side.name, n, 2 * duplicated);
                return 1;
            }
        }
    }
    {
        vdb::Statement plan = db->prepare(QStringLiteral(
            "EXPLAIN QUERY PLAN SELECT a.ID FROM addresses a INDEXED BY bench_ix_compared JOIN lists l ON "
            "l.ID = a.listID"
            " WHERE lower(trim(a.email)) IN (SELECT k FROM (SELECT lower(trim(email)) AS k, COUNT(*) AS n"
            " FROM addresses INDEXED BY bench_ix_compared GROUP BY lower(trim(email))) WHERE n > 1 AND k <> "
            "'')"
            " ORDER BY lower(trim(a.email)), a.ID"));
        while (plan.next()) {
            std::printf("plan of (a): %s\n", qPrintable(plan.text(plan.columnCount() - 1)));
        }
    }
    const double medianFinder = median(sides[0].ms);
    const double medianOld = median(sides.back().ms);
    size_t fastest = 1;
    for (size_t i = 2; i + 1 < sides.size(); ++i) {
        if (median(sides[i].ms) < median(sides[fastest].ms)) {
            fastest = i;
        }
    }
    const double floorMs = median(sides[fastest].ms);
    // Where the finder's time goes: the queries, the rows put in order, the paint.
    {
        t.restart();
        auto found = DuplicateFinder(*db).find(DuplicateFinder::parseListIds(w.SelectedListsIDs()));
        const double q = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        DuplicatesModel m;
        m.setRows(std::move(found));
        const double sorted = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        w.lvwDuplicates->grab();
        std::printf("finder parts: queries %.0f ms, rows sorted %.0f ms, paint %.0f ms\n", q, sorted,
            double(t.nsecsElapsed()) / 1e6);
    }
    for (const Side& side : sides) {
        std::printf(
            "%-50s %lld rows in %7.0f ms (median of %d)\n", side.name, rows, median(side.ms), kRounds);
    }
    std::printf("finder/older reference ratio %.2f (for scale only)\n", medianFinder / medianOld);
    std::printf("finder/floor ratio (the floor: the fastest plain way, %.3s): %.2f (target <= 1.5)\n",
        sides[fastest].name, medianFinder / floorMs);
    return 0;
}
