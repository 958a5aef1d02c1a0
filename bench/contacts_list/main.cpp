// The contacts page on a big list beside the plain statements that do the same work through the
// database layer: selecting the list until every key is read and its first screen painted (the
// same keys in the same order, the same first rows), select all and unsubscribe, and the deletion
// of the same 100,000 contacts. Both sides are warmed up and their counts checked; the resident
// memory is taken with every key loaded; the ratios are printed last.
//
//   bench_contacts_list [contacts] [folder]      (defaults: 1000000 contacts, a temporary folder)

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ContactGrid.h"
#include "Database.h"
#include "DialogService.h"
#include "GridTableView.h"
#include "GroupingGrid.h"
#include "LazySqlModel.h"
#include "ListDataSource.h"
#include "Schema.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "frmLists_mdi.h"

namespace {

// Every question is answered Yes; nothing is shown.
class YesDialogs : public DialogService
{
public:
    QMessageBox::StandardButton message(QWidget*, const Message& msg) override
    {
        if (msg.buttons & QMessageBox::Yes) {
            return QMessageBox::Yes;
        }
        std::fprintf(stderr, "message %d: %s\n", msg.number, qPrintable(msg.text));
        return QMessageBox::Ok;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString existingDirectory(QWidget*, const QString&, const QString&) override { return {}; }
    QString inputText(QWidget*, const QString&, const QString&, const QString&, bool, bool* ok) override
    {
        if (ok) {
            *ok = false;
        }
        return {};
    }
};

long rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

void fill(vdb::Database& db, int listId, qint64 n)
{
    vdb::Transaction tx(db);
    vdb::Statement st = db.prepare(
        QStringLiteral("INSERT INTO addresses (listID, email, name, info1, info2) VALUES (?, ?, ?, ?, ?)"));
    for (qint64 i = 0; i < n; ++i) {
        st.bind(1, listId);
        st.bind(2, QStringLiteral("contact%1@example.org").arg(i));
        st.bind(3, QStringLiteral("Contact %1").arg(i));
        st.bind(4, QStringLiteral("info %1").arg(i % 977));
        st.bind(5, QStringLiteral("city %1").arg(i % 31));
        st.exec();
    }
    tx.commit();
}

void row(const char* what, double pageMs, double plainMs)
{
    std::printf("%-34s page %9.1f ms   plain %9.1f ms   ratio %5.2f\n", what, pageMs, plainMs,
        plainMs > 0 ? pageMs / plainMs : 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings and layout files of the run go to a private folder, never the user's own.
    QTemporaryDir tmp;
    qputenv("XDG_CONFIG_HOME", (tmp.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (tmp.path() + QStringLiteral("/share")).toLocal8Bit());
    QApplication app(argc, argv);
    const qint64 n = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tmp.path() + QStringLiteral("/data");
    Schema::createFreshFolder(folder);
    ServerPath = folder;

    auto db = vdb::Database::open(Store::listDbPath(folder));
    db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('omega big', 'BIG')"));
    const int big = int(db->lastInsertId());
    db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('alpha small', 'SMALL')"));
    const int small = int(db->lastInsertId());
    QElapsedTimer t;
    t.start();
    fill(*db, big, n);
    fill(*db, small, 10);
    std::printf("%lld contacts written in %.1f s\n", static_cast<long long>(n), double(t.elapsed()) / 1000);

    YesDialogs dialogs;
    DialogService::setInstance(&dialogs);
    CurrentPageName = QStringLiteral("frmLists_mdi");
    ListDataSource::setSharedConnection(db.get());
    auto page = std::make_unique<frmLists_mdi>(nullptr, db.get());
    const auto finish = [&page](int status) {
        page.reset();
        ListDataSource::setSharedConnection(nullptr);
        DialogService::setInstance(nullptr);
        return status;
    };
    page->resize(1200, 800);
    page->show();
    page->PageActivated();
    page->picker().selectId(small);
    page->grab();
    GroupingGrid* grid = page->GridEX1()->grid();
    LazySqlModel* lazy = grid->model();

    // The page's side: selecting the big list until every key is read (the rest of the keys come
    // in chunks from the event loop) and its first screen is painted.
    const auto pageSelect = [&](std::vector<qint64>& keys) {
        page->picker().selectId(small);
        page->grab();
        QElapsedTimer w;
        w.start();
        page->picker().selectId(big);
        page->grab();
        if (!lazy->isComplete()) {
            QEventLoop loop;
            QObject::connect(lazy, &LazySqlModel::loadCompleted, &loop, &QEventLoop::quit);
            QTimer::singleShot(600000, &loop, &QEventLoop::quit);  // never wait without an end
            if (!lazy->isComplete()) {
                loop.exec();
            }
        }
        page->grab();
        const double ms = double(w.nsecsElapsed()) / 1e6;
        keys = lazy->keys();
        return ms;
    };
    // The rows the first screen shows, read in the blocks the model reads them in.
    const auto shownRows = [&]() {
        const int last = grid->tableView()->rowAt(grid->tableView()->viewport()->height() - 1);
        const int rows = last < 0 ? lazy->rowCount() : last + 1;
        return int(((rows + 63) / 64) * 64);
    };
    // The plain side: the same keys in the same order (the grid sorts by address, then key), in
    // one statement, and the values of the same first rows.
    const auto plainSelect = [&](int firstRows, std::vector<qint64>& keys) {
        QElapsedTimer w;
        w.start();
        keys.clear();
        keys.reserve(size_t(n));
        vdb::Statement st = db->prepare(QStringLiteral(
            "SELECT ID FROM addresses WHERE listID = ? ORDER BY email COLLATE NOCASE ASC, ID ASC"));
        st.bind(1, big);
        while (st.next()) {
            keys.push_back(st.integer(0));
        }
        const int rows = int(std::min<qint64>(firstRows, qint64(keys.size())));
        if (rows > 0) {
            QString marks = QStringLiteral("?");
            for (int i = 1; i < rows; ++i) {
                marks += QStringLiteral(",?");
            }
            vdb::Statement first =
                db->prepare(QStringLiteral("SELECT * FROM addresses WHERE ID IN (%1)").arg(marks));
            for (int i = 0; i < rows; ++i) {
                first.bind(i + 1, keys[size_t(i)]);
            }
            while (first.next()) { }
        }
        return double(w.nsecsElapsed()) / 1e6;
    };

    // 1. Both sides once to warm up, then rounds that alternate which side goes first; the
    // medians are printed.
    const long rssBefore = rssKb();
    std::vector<qint64> pageKeys, plainKeys;
    pageSelect(pageKeys);
    const long rssLoaded = rssKb();
    const int firstRows = shownRows();
    plainSelect(firstRows, plainKeys);
    const int rounds = 5;
    std::vector<double> pageTimes, plainTimes;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            pageTimes.push_back(pageSelect(pageKeys));
            plainTimes.push_back(plainSelect(firstRows, plainKeys));
        } else {
            plainTimes.push_back(plainSelect(firstRows, plainKeys));
            pageTimes.push_back(pageSelect(pageKeys));
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double selectMs = median(pageTimes), plainSelectMs = median(plainTimes);
    std::printf("select list: %d rounds, page %.1f .. %.1f ms, plain %.1f .. %.1f ms; medians:\n", rounds,
        *std::min_element(pageTimes.begin(), pageTimes.end()),
        *std::max_element(pageTimes.begin(), pageTimes.end()),
        *std::min_element(plainTimes.begin(), plainTimes.end()),
        *std::max_element(plainTimes.begin(), plainTimes.end()));
    row("select list, every key loaded", selectMs, plainSelectMs);
    std::printf("  page %lld keys, plain %lld keys, same order: %s; first %d rows read on both sides\n",
        static_cast<long long>(pageKeys.size()), static_cast<long long>(plainKeys.size()),
        pageKeys == plainKeys ? "yes" : "NO", firstRows);
    std::printf(
        "  grid shows %lld contacts; RSS %ld kB before, %ld kB with every key loaded (%ld kB for the list)\n",
        static_cast<long long>(page->GridEX1()->contactCount()), rssBefore, rssLoaded, rssLoaded - rssBefore);
    if (qint64(pageKeys.size()) != n || pageKeys != plainKeys) {
        std::fprintf(stderr, "the two sides read different keys\n");
        return finish(1);
    }

    // 2. Select all and unsubscribe, beside one UPDATE of the same rows.
    const auto unsubscribed = [&db, big]() {
        return db
            ->scalar(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ? AND active = 0"), {big})
            .toLongLong();
    };
    t.restart();
    page->ExecSelectAll();
    page->ExecUnsubscribe();
    page->grab();
    const double unsubMs = double(t.nsecsElapsed()) / 1e6;
    const qint64 pageUnsubscribed = unsubscribed();
    db->exec(QStringLiteral("UPDATE addresses SET active = 1"));
    t.restart();
    {
        vdb::Transaction tx(*db, vdb::Transaction::Kind::Immediate);
        db->exec(QStringLiteral("UPDATE addresses SET active = 0 WHERE listID = ?"), {big});
        tx.commit();
    }
    const double plainUnsubMs = double(t.nsecsElapsed()) / 1e6;
    const qint64 plainUnsubscribed = unsubscribed();
    row("select all + unsubscribe", unsubMs, plainUnsubMs);
    std::printf("  unsubscribed: page %lld, plain %lld\n", static_cast<long long>(pageUnsubscribed),
        static_cast<long long>(plainUnsubscribed));
    if (pageUnsubscribed != n || plainUnsubscribed != n) {
        std::fprintf(stderr, "the two sides unsubscribed different counts\n");
        return finish(1);
    }

    // 3. Delete the first 100,000 contacts the grid shows, selected with the mouse's own range,
    // beside one DELETE of exactly those rows (put back in between, with their own keys).
    const qint64 del = std::min<qint64>(100000, n / 2);
    // The unsubscribe re-read the grid, which holds only its first block of keys again until the
    // rest arrives from the event loop: read them all, or rows beyond the block select nothing.
    if (!lazy->fetchAll() || lazy->rowCount() < del) {
        std::fprintf(stderr, "the grid holds %d rows, %lld needed for the delete\n", lazy->rowCount(),
            static_cast<long long>(del));
        return finish(1);
    }
    db->exec(QStringLiteral("CREATE TEMP TABLE doomed AS SELECT * FROM addresses WHERE 0"));
    {
        vdb::Transaction tx(*db);
        vdb::Statement ins =
            db->prepare(QStringLiteral("INSERT INTO temp.doomed SELECT * FROM addresses WHERE ID = ?"));
        for (qint64 i = 0; i < del; ++i) {
            ins.bind(1, lazy->keys()[size_t(i)]);
            ins.exec();
        }
        tx.commit();
    }
    const auto doomedLeft = [&db]() {
        return db
            ->scalar(
                QStringLiteral("SELECT COUNT(*) FROM addresses WHERE ID IN (SELECT ID FROM temp.doomed)"))
            .toLongLong();
    };
    const auto stored = [&db, big]() {
        return db->scalar(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ?"), {big})
            .toLongLong();
    };
    const auto putBack = [&db]() {
        db->exec(QStringLiteral("INSERT INTO addresses SELECT * FROM temp.doomed"));
    };
    // The page's side: the list read again with every key (not timed), the same first rows
    // selected as one range, the command and the repaint timed.
    qint64 selected = 0, deleted = 0, pageMissed = 0, left = 0;
    const auto pageDelete = [&]() {
        selected = deleted = left = 0;
        if (!lazy->fetchAll() || lazy->rowCount() < del) {
            return -1.0;
        }
        grid->clearSelection();
        QAbstractItemModel* model = grid->tableView()->model();
        grid->tableView()->selectionModel()->select(
            QItemSelection(model->index(0, 0), model->index(int(del) - 1, model->columnCount() - 1)),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selected = page->GridEX1()->selectedContactCount();
        const qint64 storedBefore = stored();
        QElapsedTimer w;
        w.start();
        page->ExecEliminaIndirizzo();
        page->grab();
        const double ms = double(w.nsecsElapsed()) / 1e6;
        left = page->GridEX1()->contactCount();
        deleted = storedBefore - stored();
        pageMissed = doomedLeft();
        putBack();
        // The list as the next round finds it: every row back, read again by the page.
        page->picker().selectId(small);
        page->picker().selectId(big);
        return ms;
    };
    qint64 plainDeleted = 0, plainMissed = 0;
    const auto plainDelete = [&]() {
        const qint64 before = stored();
        QElapsedTimer w;
        w.start();
        {
            vdb::Transaction tx(*db, vdb::Transaction::Kind::Immediate);
            db->exec(QStringLiteral("DELETE FROM addresses WHERE ID IN (SELECT ID FROM temp.doomed)"));
            tx.commit();
        }
        const double ms = double(w.nsecsElapsed()) / 1e6;
        plainDeleted = before - stored();
        plainMissed = doomedLeft();
        putBack();
        return ms;
    };
    const int deleteRounds = 3;
    std::vector<double> pageDeletes, plainDeletes;
    bool same = true;
    for (int round = 0; round < deleteRounds && same; ++round) {
        if (round % 2 == 0) {
            pageDeletes.push_back(pageDelete());
            plainDeletes.push_back(plainDelete());
        } else {
            plainDeletes.push_back(plainDelete());
            pageDeletes.push_back(pageDelete());
        }
        same =
            selected == del && deleted == del && plainDeleted == del && pageMissed == 0 && plainMissed == 0;
    }
    const double delMs = median(pageDeletes), plainDelMs = median(plainDeletes);
    std::printf("delete: %d rounds, page %.1f .. %.1f ms, plain %.1f .. %.1f ms; medians:\n",
        int(pageDeletes.size()), *std::min_element(pageDeletes.begin(), pageDeletes.end()),
        *std::max_element(pageDeletes.begin(), pageDeletes.end()),
        *std::min_element(plainDeletes.begin(), plainDeletes.end()),
        *std::max_element(plainDeletes.begin(), plainDeletes.end()));
    row(qPrintable(QStringLiteral("delete %1 selected").arg(del)), delMs, plainDelMs);
    std::printf(
        "  %lld selected, deleted: page %lld, plain %lld (the same rows: %s); grid shows %lld contacts "
        "after it; RSS %ld kB at the end\n",
        static_cast<long long>(selected), static_cast<long long>(deleted),
        static_cast<long long>(plainDeleted), pageMissed == 0 && plainMissed == 0 ? "yes" : "NO",
        static_cast<long long>(left), rssKb());
    if (!same) {
        std::fprintf(stderr,
            "the sides deleted different rows (page %lld, plain %lld of %lld selected, %lld meant)\n",
            static_cast<long long>(deleted), static_cast<long long>(plainDeleted),
            static_cast<long long>(selected), static_cast<long long>(del));
        return finish(1);
    }
    std::printf("ratio page/plain: select %.2f, unsubscribe %.2f, delete %.2f\n", selectMs / plainSelectMs,
        unsubMs / plainUnsubMs, delMs / plainDelMs);
    return finish(0);
}
