// The duplicate finder on a big list.db: from the search command to its filled, painted result
// grid, beside the bare grouping query (the same GROUP BY ... HAVING COUNT(*) > 1) through the
// database layer. Both are run once to warm up, then the best of three rounds counts.
//
//   bench_duplicates [contacts] [duplicated addresses] [folder]
//   (defaults: 1000000 contacts over 20 lists, 100000 addresses held twice, a temporary folder)

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

qint64 bareQuery(vdb::Database& db)
{
    QStringList marks;
    for (int l = 1; l <= kLists; ++l) {
        marks << QStringLiteral("?");
    }
    vdb::Statement st = db.prepare(QStringLiteral("SELECT LCASE(TRIM(email)), COUNT(*) FROM addresses WHERE listID IN (%1)"
                                                  " GROUP BY LCASE(TRIM(email)) HAVING COUNT(*) > 1")
                                       .arg(marks.join(QLatin1Char(','))));
    for (int l = 1; l <= kLists; ++l) {
        st.bind(l, qint64(l));
    }
    qint64 groups = 0;
    while (st.next()) {
        groups += st.integer(1) > 1 ? 1 : 0;
    }
    return groups;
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
    const qint64 contacts = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const qint64 duplicated = argc > 2 ? std::atoll(argv[2]) : 100000;
    QTemporaryDir tmp;
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : tmp.path();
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
    const qint64 groups = bareQuery(*db);
    const qint64 rows = finder(w);
    if (groups != duplicated || rows != 2 * duplicated) {
        std::fprintf(stderr, "count mismatch: %lld groups, %lld rows, expected %lld and %lld\n", groups, rows, duplicated,
                     2 * duplicated);
        return 1;
    }
    double bestBare = 1e18, bestFinder = 1e18;
    for (int round = 0; round < 3; ++round) {
        t.restart();
        bareQuery(*db);
        bestBare = std::min(bestBare, double(t.nsecsElapsed()) / 1e6);
        t.restart();
        finder(w);
        bestFinder = std::min(bestFinder, double(t.nsecsElapsed()) / 1e6);
    }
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
    std::printf("bare GROUP BY query: %lld groups in %.0f ms (best of 3)\n", groups, bestBare);
    std::printf("duplicate finder to its painted grid: %lld rows in %.0f ms (best of 3)\n", rows, bestFinder);
    std::printf("finder/query ratio: %.2f (target <= 1.5)\n", bestFinder / bestBare);
    return 0;
}
