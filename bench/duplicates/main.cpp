// The duplicate finder on a big list.db: from the search command to its filled, painted result
// grid, beside a plain query through the database layer that reads the same rows: every contact
// whose compared address (LCASE(TRIM(email))) another contact of the lists holds too, with the
// columns the grid shows, in the grid's order, each row read into memory. Both are run once to
// warm up, then five rounds in which the side that goes first alternates; the median of each side
// counts, and the row counts of both sides are checked in every round.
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
        db.exec(QStringLiteral("INSERT INTO lists (name, code) VALUES (?, 'CODE')"), {QStringLiteral("List %1").arg(l)});
    }
    vdb::Statement st = db.prepare(QStringLiteral("INSERT INTO addresses (listID, email, name, info1) VALUES (?, ?, ?, ?)"));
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
    vdb::Statement st = db.prepare(
        QStringLiteral("SELECT a.ID, a.email, l.name, a.name%1, a.subscrdate, a.active, a.enabled, LCASE(TRIM(a.email)) AS k"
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
    const qint64 duplicated = argc > 2 && numeric ? std::atoll(argv[2]) : std::min<qint64>(100000, contacts / 2);
    if (contacts <= 0 || duplicated < 0 || 2 * duplicated > contacts) {
        std::fprintf(stderr, "usage: bench_duplicates [contacts] [duplicated addresses, at most half] [folder]\n");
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
    std::printf("filled %lld contacts over %d lists (%lld addresses held twice) in %.1f s\n", contacts, kLists, duplicated,
                t.elapsed() / 1000.0);

    frmDuplicates w(db.get());
    w.resize(w.size());
    w.show();
    for (int i = 0; i < w.lstLists->count(); ++i) {
        w.lstLists->item(i)->setCheckState(Qt::Checked);
    }

    // Warm-up, and the counts of both sides checked.
    std::vector<std::vector<QString>> plainRows;
    const qint64 plain = plainQuery(*db, &plainRows);
    const qint64 rows = finder(w);
    if (plain != 2 * duplicated || rows != 2 * duplicated) {
        std::fprintf(stderr, "count mismatch: %lld rows read plainly, %lld rows in the finder, expected %lld\n", plain,
                     rows, 2 * duplicated);
        return 1;
    }
    constexpr int kRounds = 5;
    std::vector<double> bare, found;
    for (int round = 0; round < kRounds; ++round) {
        // The side that goes first alternates.
        for (int side = 0; side < 2; ++side) {
            qint64 n = 0;
            if ((side == 0) == (round % 2 == 0)) {
                t.restart();
                n = plainQuery(*db, &plainRows);
                bare.push_back(double(t.nsecsElapsed()) / 1e6);
            } else {
                t.restart();
                n = finder(w);
                found.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            if (n != 2 * duplicated) {
                std::fprintf(stderr, "count mismatch in round %d: %lld rows, expected %lld\n", round, n, 2 * duplicated);
                return 1;
            }
        }
    }
    std::sort(bare.begin(), bare.end());
    std::sort(found.begin(), found.end());
    const double medianBare = bare[kRounds / 2];
    const double medianFinder = found[kRounds / 2];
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
    std::printf("plain query of the same rows: %lld rows in %.0f ms (median of %d)\n", plain, medianBare, kRounds);
    std::printf("duplicate finder to its painted grid: %lld rows in %.0f ms (median of %d)\n", rows, medianFinder, kRounds);
    std::printf("finder/query ratio: %.2f (target <= 1.5)\n", medianFinder / medianBare);
    return 0;
}
