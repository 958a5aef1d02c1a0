// The contacts page on a big list: selecting it until its first rows are painted, select all and
// unsubscribe, and the deletion of 100,000 selected contacts, each beside the plain statement that
// does the same work through the database layer. Also the resident memory before and after.
//
//   bench_contacts_list [contacts] [folder]      (defaults: 1000000 contacts, a temporary folder)

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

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
    vdb::Statement st = db.prepare(QStringLiteral(
        "INSERT INTO addresses (listID, email, name, info1, info2) VALUES (?, ?, ?, ?, ?)"));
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
    const long rssBefore = rssKb();

    // 1. Selecting the big list until its first rows are painted.
    t.restart();
    page->picker().selectId(big);
    page->grab();
    const double selectMs = double(t.nsecsElapsed()) / 1e6;
    const long rssAfter = rssKb();
    t.restart();
    {
        qint64 keys = 0;
        vdb::Statement st = db->prepare(QStringLiteral("SELECT ID FROM addresses WHERE listID = ?"));
        st.bind(1, big);
        while (st.next()) {
            ++keys;
        }
        vdb::Statement first = db->prepare(QStringLiteral("SELECT * FROM addresses WHERE listID = ? ORDER BY ID LIMIT 100"));
        first.bind(1, big);
        while (first.next()) {
        }
        if (keys != n) {
            std::fprintf(stderr, "plain read %lld keys\n", static_cast<long long>(keys));
        }
    }
    row("select list, first rows painted", selectMs, double(t.nsecsElapsed()) / 1e6);
    std::printf("  grid shows %lld contacts; RSS %ld kB before, %ld kB after (%ld kB for the list)\n",
                static_cast<long long>(page->GridEX1()->contactCount()), rssBefore, rssAfter, rssAfter - rssBefore);

    // 2. Select all and unsubscribe, beside one UPDATE of the list.
    t.restart();
    page->ExecSelectAll();
    page->ExecUnsubscribe();
    page->grab();
    const double unsubMs = double(t.nsecsElapsed()) / 1e6;
    db->exec(QStringLiteral("UPDATE addresses SET active = 1"));
    t.restart();
    {
        vdb::Transaction tx(*db, vdb::Transaction::Kind::Immediate);
        db->exec(QStringLiteral("UPDATE addresses SET active = 0 WHERE listID = ?"), {big});
        tx.commit();
    }
    row("select all + unsubscribe", unsubMs, double(t.nsecsElapsed()) / 1e6);

    // 3. Delete 100,000 selected contacts, beside one DELETE of the same rows.
    const qint64 del = std::min<qint64>(100000, n / 2);
    GroupingGrid* grid = page->GridEX1()->grid();
    // The unsubscribe re-read the grid, which holds only its first block of keys again until the
    // rest arrives from the event loop: read them all, or rows beyond the block select nothing.
    if (!grid->model()->fetchAll() || grid->model()->rowCount() < del) {
        std::fprintf(stderr, "the grid holds %d rows, %lld needed for the delete\n", grid->model()->rowCount(),
                     static_cast<long long>(del));
        return finish(1);
    }
    grid->clearSelection();
    QAbstractItemModel* model = grid->tableView()->model();
    grid->tableView()->selectionModel()->select(
        QItemSelection(model->index(0, 0), model->index(int(del) - 1, model->columnCount() - 1)),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const qint64 selected = page->GridEX1()->selectedContactCount();
    const auto stored = [&db, big]() {
        return db->scalar(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ?"), {big}).toLongLong();
    };
    const qint64 storedBefore = stored();
    t.restart();
    page->ExecEliminaIndirizzo();
    page->grab();
    const double delMs = double(t.nsecsElapsed()) / 1e6;
    const qint64 left = page->GridEX1()->contactCount();
    const qint64 deleted = storedBefore - stored();
    t.restart();
    {
        vdb::Transaction tx(*db, vdb::Transaction::Kind::Immediate);
        db->exec(QStringLiteral("DELETE FROM addresses WHERE ID IN (SELECT ID FROM addresses WHERE listID = ? ORDER BY ID LIMIT ?)"),
                 {big, del});
        tx.commit();
    }
    row("delete 100,000 selected", delMs, double(t.nsecsElapsed()) / 1e6);
    std::printf("  %lld selected, %lld deleted by the page; grid shows %lld contacts after it; RSS %ld kB at the end\n",
                static_cast<long long>(selected), static_cast<long long>(deleted), static_cast<long long>(left), rssKb());
    if (selected != del || deleted != del) {
        std::fprintf(stderr, "the page deleted %lld contacts of %lld selected, %lld meant\n",
                     static_cast<long long>(deleted), static_cast<long long>(selected), static_cast<long long>(del));
        return finish(1);
    }
    return finish(0);
}
