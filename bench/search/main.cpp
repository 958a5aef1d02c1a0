// The all-lists contact search on a big list.db: from the search button to the filled, painted
// result list, beside the bare query (the same condition and order) through the database layer.
// Both are run once to warm up, then the best of three rounds counts.
//
//   bench_search [contacts] [lists] [text] [folder]
//   (defaults: 500000 contacts over 200 lists, the text "77", a temporary folder)

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ContactSearch.h"
#include "Database.h"
#include "Schema.h"
#include "SearchResultsModel.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "frmLists_mdi.h"
#include "frmSearchList.h"

namespace {

// Spreads the contacts over the lists in turn: with 200 lists, contact 0 goes to list 1, contact
// 199 to list 200 and contact 200 to list 1 again. This needs at least one list, and list IDs that
// run from 1, which the fresh database gives.
void fill(vdb::Database& db, qint64 contacts, int lists)
{
    // One transaction spans both loops, so the rows are committed once at the end instead of after
    // every insert.
    vdb::Transaction tx(db);
    for (int l = 1; l <= lists; ++l) {
        db.exec(QStringLiteral("INSERT INTO lists (name, code) VALUES (?, 'CODE')"),
            {QStringLiteral("List %1").arg(l)});
    }
    vdb::Statement st =
        db.prepare(QStringLiteral("INSERT INTO addresses (listID, email, name, info1) VALUES (?, ?, ?, ?)"));
    for (qint64 i = 0; i < contacts; ++i) {
        st.bind(1, qint64(i % lists + 1));
        st.bind(2, QStringLiteral("person%1@example.com").arg(i));
        st.bind(3, QStringLiteral("Name %1").arg(i));
        st.bind(4, QStringLiteral("city %1").arg(i % 5000));
        st.exec();
    }
    tx.commit();
}

// Steps through every matching row, so the time covers the whole sorted read and not just the
// first hit. The ID at the end of the order settles ties between equal emails in one list.
qint64 bareQuery(vdb::Database& db, const QString& text)
{
    const ContactSearch::Condition c = ContactSearch::condition(text, ContactSearch::AllFields, false, false);
    vdb::Statement st = db.prepare(QStringLiteral("SELECT ID, listID, email FROM addresses WHERE %1 ORDER BY "
                                                  "listID ASC, email COLLATE NOCASE ASC, ID ASC")
                                       .arg(c.sql));
    st.bindAll(c.values);
    qint64 n = 0;
    while (st.next()) {
        n += st.integer(0) > 0 ? 1 : 0;
    }
    return n;
}

// The row count is read straight after the click, so the search has to fill the model before
// click() returns. grab() renders the list at once, without waiting for the event loop, which puts
// the painting inside the measured time.
qint64 window(frmSearchList& w)
{
    w.cmdAllLists->click();
    w.lstResults->grab();
    return w.results()->rowCount();
}

}  // namespace

int main(int argc, char** argv)
{
    // The 0 keeps a platform already set in the environment; it must come before QApplication,
    // which reads it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const qint64 contacts = argc > 1 ? std::atoll(argv[1]) : 500000;
    const int lists = argc > 2 ? std::atoi(argv[2]) : 200;
    const QString text = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("77");
    QTemporaryDir tmp;
    ServerPath = argc > 4 ? QString::fromLocal8Bit(argv[4]) : tmp.path();
    QDir().mkpath(ServerPath + QStringLiteral("/data"));
    const QString path = Store::listDbPath(ServerPath);
    // Deletes any list database already in a folder given on the command line.
    QFile::remove(path);
    Schema::createFile(path, Schema::Kind::List);
    auto db = vdb::Database::open(path);
    QElapsedTimer t;
    t.start();
    fill(*db, contacts, lists);
    std::printf("filled %lld contacts over %d lists in %.1f s\n", contacts, lists, t.elapsed() / 1000.0);

    CurrentPageName = QString::fromLatin1(Shell::PageKey::Lists);
    frmLists_mdi page(nullptr, db.get());
    page.resize(1000, 700);
    page.PageActivated();
    frmSearchList* w = frmSearchList::open(&page);
    w->txtSearch->setText(text);

    const qint64 bare = bareQuery(*db, text);
    const qint64 shown = window(*w);
    // These first runs are also the warm-up. No match at all fails too, since a ratio over zero
    // rows would say nothing.
    if (bare != shown || bare == 0) {
        std::fprintf(stderr, "count mismatch: the query found %lld, the window lists %lld\n", bare, shown);
        return 1;
    }
    double bestBare = 1e18, bestWindow = 1e18;
    for (int round = 0; round < 3; ++round) {
        t.restart();
        bareQuery(*db, text);
        bestBare = std::min(bestBare, double(t.nsecsElapsed()) / 1e6);
        t.restart();
        window(*w);
        bestWindow = std::min(bestWindow, double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("bare query: %lld contacts in %.0f ms (best of 3)\n", bare, bestBare);
    std::printf(
        "search window to its painted result list: %lld lines in %.0f ms (best of 3)\n", shown, bestWindow);
    // The target is only printed: 150 ms against 100 ms shows 1.50, and a higher ratio still exits
    // with 0.
    std::printf("window/query ratio: %.2f (target <= 1.5)\n", bestWindow / bestBare);
    frmSearchList::closeCurrent();
    return 0;
}
