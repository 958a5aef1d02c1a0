// The contact grid on a large list: model reset to first paint, scrolling, sorting (by a column no
// index orders, to its first paint) and grouping, each beside the SQL query that returns the same
// first rows; the rest of the keys read from the event loop after the first paint; the reset with
// its paint beside a plain QTableView over the same rows with its paint; and the memory the grid
// holds.
//
//   bench_contact_grid [rows] [folder]     (default 1,000,000 contacts in a temporary folder)

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "BenchMeasure.h"
#include "ContactGrid.h"
#include "ContactGridColumns.h"
#include "Database.h"
#include "GridTableView.h"
#include "GroupingGrid.h"
#include "LazySqlModel.h"
#include "ShapedCellText.h"
#include "PlainTable.h"
#include "Schema.h"

namespace {

using BenchMeasure::heapKb;
using BenchMeasure::ms;
using BenchMeasure::rssKb;
using BenchMeasure::statusKb;

void memoryStep(const char* step)
{
    std::printf("                        memory after %s: RSS %ld KB, heap in use %ld KB, peak RSS %ld KB\n",
        step, rssKb(), heapKb(), statusKb("VmHWM:"));
}

// The query a hand-written screen would run for the first rows; `ids` gets their keys. With
// `kept`, the statement prepared once is run again, as the grid runs its own kept first read.
double firstRowsQuery(vdb::Database& db, const QString& orderBy, qint64 list, int rows,
    std::vector<qint64>* ids = nullptr, vdb::Statement* kept = nullptr)
{
    return ms([&]() {
        std::optional<vdb::Statement> fresh;
        if (!kept) {
            fresh.emplace(
                db.prepare("SELECT * FROM addresses WHERE listID = ? ORDER BY " + orderBy + " LIMIT ?"));
        }
        vdb::Statement& st = kept ? *kept : *fresh;
        st.bind(1, list);
        st.bind(2, rows);
        int n = 0;
        if (ids) {
            ids->clear();
        }
        const int id = st.columnIndex("ID");
        while (st.next()) {
            ++n;
            for (int c = 0; c < st.columnCount(); ++c) {
                (void)st.value(c);  // every value read, as the grid reads the rows it shows
            }
            if (ids) {
                ids->push_back(st.integer(id));
            }
        }
        st.reset();
        if (n == 0) {
            std::printf("query returned no rows\n");
        }
    });
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir tmp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tmp.path();
    const QString path = folder + "/list.db";
    QFile::remove(path);
    Schema::createFile(path, Schema::Kind::List);
    auto db = vdb::Database::open(path);
    db->exec("INSERT INTO lists (name, code) VALUES ('Big', 'b')");
    const qint64 list = db->lastInsertId();
    const double fill = ms([&]() {
        vdb::Transaction tx(*db);
        auto st = db->prepare("INSERT INTO addresses (listID, email, name, info1, active, enabled, hasnotes) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?)");
        for (int i = 0; i < rows; ++i) {
            st.reset();
            st.bind(1, list);
            // Addresses in an order unlike their IDs, so the sort has work to do.
            const int k = int((qint64(i) * 7919) % rows);
            st.bind(2, QString("user%1@example.test").arg(k, 7, 10, QChar('0')));
            st.bind(3, QString("Name %1").arg((qint64(i) * 104729) % rows));
            st.bind(4, QString("Town %1").arg(i % 50));
            st.bind(5, i % 10 ? 1 : 0);
            st.bind(6, i % 13 ? 1 : 0);
            st.bind(7, i % 17 ? 0 : 1);
            st.exec();
        }
        tx.commit();
    });
    std::printf("contacts: %d (filled in %.0f ms)\n", rows, fill);
    memoryStep("the fill");
    const long rssBefore = rssKb();
    const long heapBefore = heapKb();

    ContactGrid grid;
    grid.resize(1000, 700);
    grid.setDatabase(db.get());
    grid.show();
    const int screenRows = 40;

    // The first paint of the empty grid loads fonts and styles once per process: not the reset's.
    grid.grab();

    // 1. Model reset to first paint, sorted by e-mail (the design sort). The data part (the keys
    // read and the stored values of the rows on screen read into the row cache, as the paint
    // reads them) beside the query of the same rows and values; the paint of that screen apart. Rounds
    // alternate which side goes first; the medians are printed. Each round drops the load of the one before.
    LazySqlModel* model = grid.grid()->model();
    GridTableView* view = grid.grid()->tableView();
    grid.setListId(list);
    grid.grab();
    const int shown = view->rowAt(view->viewport()->height() - 1) + 1;
    const int shownRows = shown > 0 ? shown : screenRows;
    const auto gridData = [&]() {
        return ms([&]() {
            grid.setListId(list);
            for (int r = 0; r < shownRows; ++r) {
                for (int c = 0; c < model->columnCount(); ++c) {
                    (void)model->index(r, c).data(LazySqlModel::RawValueRole);
                }
            }
        });
    };
    // Of the data part, the model's own reads (the refetch and the rows' values, without the
    // grid's reset of its views, selection and current row).
    const auto modelData = [&]() {
        return ms([&]() {
            model->refetch();
            for (int r = 0; r < shownRows; ++r) {
                for (int c = 0; c < model->columnCount(); ++c) {
                    (void)model->index(r, c).data(LazySqlModel::RawValueRole);
                }
            }
        });
    };
    std::vector<double> queries, datas, paints, repaints, resets, models;
    std::vector<qint64> queryIds;
    gridData();
    grid.grab();
    // Both sides run a statement prepared before the rounds, and read the same values: the key
    // and the grid's columns of each row (not every column of the table: the grid shows neither
    // the list's key nor the notes).
    QStringList shownFields;
    for (const GridColumn& c : ContactGridColumns::design()) {
        shownFields << c.field;
    }
    vdb::Statement firstRows = db->prepare("SELECT ID, " + shownFields.join(", ")
        + " FROM addresses WHERE listID = ? ORDER BY email COLLATE NOCASE, ID LIMIT ?");
    firstRowsQuery(*db, "email COLLATE NOCASE, ID", list, shownRows, &queryIds, &firstRows);
    const int rounds = 7;
    for (int round = 0; round < rounds; ++round) {
        const auto gridSide = [&]() {
            models.push_back(modelData());
            datas.push_back(gridData());
            paints.push_back(ms([&]() { grid.grab(); }));
            // The same screen painted once more, its rows in the cache and its texts shaped.
            repaints.push_back(ms([&]() { grid.grab(); }));
            resets.push_back(ms([&]() { grid.setListId(list); }) + ms([&]() { grid.grab(); }));
        };
        if (round % 2 == 0) {
            queries.push_back(
                firstRowsQuery(*db, "email COLLATE NOCASE, ID", list, shownRows, &queryIds, &firstRows));
            gridSide();
        } else {
            gridSide();
            queries.push_back(
                firstRowsQuery(*db, "email COLLATE NOCASE, ID", list, shownRows, &queryIds, &firstRows));
        }
    }
    // The data part against the query once more, each side repeated for at least 20 ms a round: a
    // single call of a tenth of a millisecond is within the noise of the timer and the scheduler.
    const BenchMeasure::Sides dataSides = BenchMeasure::alternatingMedians(
        9, 20, [&]() { (void)gridData(); },
        [&]() {
            (void)firstRowsQuery(*db, "email COLLATE NOCASE, ID", list, shownRows, nullptr, &firstRows);
        });
    const std::vector<qint64> gridIds(
        model->keys().begin(), model->keys().begin() + std::min<qint64>(shownRows, model->dataRowCount()));
    const double q1 = median(queries), d1 = median(datas), p1 = median(paints), rp1 = median(repaints),
                 t1 = median(resets);
    std::printf(
        "reset to first paint:   %8.2f ms   (%d rounds, medians; the first %d rows: grid %zu, query %zu, "
        "the same keys in order: %s)\n"
        "                        the paint of the first screen %.2f ms, the same screen again %.2f ms\n"
        "                        of the data part, the model's reads alone (refetch + values) %.2f ms\n"
        "                        data part (keys + the shown rows' values), single calls %.2f ms   query of "
        "the"
        " same rows %.2f ms\n"
        "                        data part repeated for 20 ms a round (9 rounds, medians) %.3f ms   query of "
        "the"
        " same rows %.3f ms   ratio %.2f\n",
        t1, rounds, shownRows, gridIds.size(), queryIds.size(), gridIds == queryIds ? "yes" : "NO", p1, rp1,
        median(models), d1, q1, dataSides.ours, dataSides.plain, dataSides.ours / dataSides.plain);
    if (gridIds != queryIds) {
        std::fprintf(stderr, "the grid and the query show different rows\n");
        return 1;
    }
    // The reset to its painted first screen against a plain QTableView over the same rows: the
    // grid's fields of the first rows read by a statement prepared once, handed to a plain table
    // model as texts, and painted at the grid's size and column widths, each text shaped once and
    // kept as the grid's delegate keeps it.
    BenchMeasure::Sides paintSides;
    long long plainPaintRows = 0;
    {
        QStringList fields;
        for (const GridColumn& c : ContactGridColumns::design()) {
            fields << c.field;
        }
        vdb::Statement plainRows = db->prepare("SELECT " + fields.join(", ")
            + " FROM addresses WHERE listID = ? ORDER BY email COLLATE NOCASE, ID LIMIT ?");
        BenchMeasure::PlainRows plainModel(fields);
        QTableView plainView;
        // The grid keeps each cell's shaped text between paints, and every round repaints the same
        // screen: the plain side keeps its texts shaped too, so both paint the same way.
        ShapedTextDelegate shapedOnce(8192);
        plainView.setItemDelegate(&shapedOnce);
        BenchMeasure::setUpLike(plainView, plainModel, *view);
        paintSides = BenchMeasure::alternatingMedians(
            9, 20,
            [&]() {
                grid.setListId(list);
                grid.grab();
            },
            [&]() {
                plainRows.bind(1, list);
                plainRows.bind(2, shownRows);
                std::vector<QStringList> rowsRead;
                while (plainRows.next()) {
                    QStringList r;
                    for (int c = 0; c < plainRows.columnCount(); ++c) {
                        r << plainRows.text(c);
                    }
                    rowsRead.push_back(std::move(r));
                }
                plainRows.reset();
                plainPaintRows = qint64(rowsRead.size());
                plainModel.setRows(std::move(rowsRead));
                plainView.grab();
            });
        std::printf(
            "reset and paint:        %8.2f ms   plain QTableView over the same %lld rows, painted: %.2f ms"
            "   ratio %.2f (9 rounds of 20 ms, medians)\n",
            paintSides.ours, plainPaintRows, paintSides.plain, paintSides.ours / paintSides.plain);
    }
    // A screen never painted before (its texts not shaped yet), its rows read first: the paint
    // alone of new rows, as a scroll meets them.
    {
        std::vector<double> fresh;
        QScrollBar* vbar = view->verticalScrollBar();
        for (int round = 0; round < rounds; ++round) {
            const int top = 20000 + round * 1000;
            model->fetchRows(top + shownRows + 64);
            for (int r = top; r < top + shownRows; ++r) {
                for (int c = 0; c < model->columnCount(); ++c) {
                    (void)model->index(r, c).data(Qt::DisplayRole);
                }
            }
            vbar->setValue(top);
            fresh.push_back(ms([&]() { grid.grab(); }));
        }
        vbar->setValue(0);
        std::printf("                        the paint of a screen of rows not painted before %.2f ms "
                    "(median of %d)\n",
            median(fresh), rounds);
    }
    memoryStep("the reset");

    // 1b. The rest of the keys, in chunks from the event loop while the grid is shown; the
    // longest time between two chunks (the paints and other events between them included) is
    // what the user can feel.
    {
        double longest = 0;
        QElapsedTimer sinceChunk;
        auto each = QObject::connect(model, &QAbstractItemModel::rowsInserted, &app, [&]() {
            longest = std::max(longest, sinceChunk.nsecsElapsed() / 1e6);
            sinceChunk.restart();
        });
        QEventLoop loop;
        QObject::connect(model, &LazySqlModel::loadCompleted, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        grid.setListId(list);
        grid.grab();
        QElapsedTimer all;
        all.start();
        sinceChunk.start();
        if (!model->isComplete()) {
            loop.exec();
        }
        const double loaded = all.nsecsElapsed() / 1e6;
        QObject::disconnect(each);
        const double allKeys = ms([&]() {
            auto st =
                db->prepare("SELECT ID FROM addresses WHERE listID = ? ORDER BY email COLLATE NOCASE, ID");
            st.bind(1, list);
            while (st.next()) { }
        });
        std::printf("rest of the keys:       %8.1f ms   %d chunks, longest time between two chunks %.1f ms;"
                    "   all keys in one query %.1f ms;   rows %lld of %lld\n",
            loaded, model->loadChunks(), longest, allKeys, static_cast<long long>(model->dataRowCount()),
            static_cast<long long>(model->totalDataRows()));
        memoryStep("the rest of the keys");
    }

    // 2. Scrolling through 10,000 rows a screen at a time, one paint per step.
    QScrollBar* bar = grid.grid()->tableView()->verticalScrollBar();
    int frames = 0;
    const double t2 = ms([&]() {
        for (int top = 0; top < 10000; top += screenRows / 2) {
            bar->setValue(top);
            grid.grid()->tableView()->grab();
            ++frames;
        }
    });
    std::printf("scroll 10,000 rows:     %8.1f ms   %d frames   %.0f frames/s   cached rows %d\n", t2, frames,
        frames * 1000.0 / t2, grid.grid()->model()->cachedRows());
    memoryStep("scrolling");

    // 3. Sort by name, a column no index orders, to its first paint; a row far below the new first
    // screen is current and selected, as a person's click leaves it. Beside it the query of the
    // same first rows (the key and the grid's columns, ORDER BY ... LIMIT the rows of the grid's
    // first read), both warmed up, the side that goes first turning each round, the medians
    // counted. After the grid's paint, untimed, the rest of the list arrives (a worker thread reads
    // it while the event loop turns) before the next round: its time and the longest time between
    // two turns of the event loop are printed.
    double t3 = 0, q3 = 0;
    {
        const int nameColumn = ContactGridColumns::Name;
        vdb::Statement sortedRows = db->prepare("SELECT ID, " + shownFields.join(", ")
            + " FROM addresses WHERE listID = ? ORDER BY name COLLATE NOCASE, ID LIMIT ?");
        GroupingGrid* g = grid.grid();
        std::vector<qint64> allByName;
        {
            auto st =
                db->prepare("SELECT ID FROM addresses WHERE listID = ? ORDER BY name COLLATE NOCASE, ID");
            st.bind(1, list);
            while (st.next()) {
                allByName.push_back(st.integer(0));
            }
        }
        const qint64 picked = allByName[allByName.size() / 2];
        int firstRead = 0, firstBlock = 0;
        std::vector<qint64> gridFirst, queryFirst;
        std::vector<double> grids, plains, rests, pauses;
        bool placeKept = true;
        const auto gridSide = [&]() {
            // Back to the e-mail order with the picked row current and selected (untimed).
            g->setSortKeys({{ContactGridColumns::Email, Qt::AscendingOrder}});
            model->fetchAll();
            g->setCurrentKey(picked);
            grid.grab();
            const double t = ms([&]() {
                g->setSortKeys({{nameColumn, Qt::AscendingOrder}});
                grid.grab();
            });
            // The rows of the first screen (the last one partly shown included) are the query's
            // LIMIT; the grid's own first read is printed beside it (before the first screen had a
            // read of its own, the grid read every key first).
            firstRead = std::min(shownRows, model->rowCount());
            firstBlock = model->rowCount();
            gridFirst.assign(model->keys().begin(), model->keys().begin() + firstRead);
            double longest = 0;
            QElapsedTimer sinceEvent, all;
            QTimer tick;
            tick.setInterval(1);
            QObject::connect(&tick, &QTimer::timeout, &app, [&]() {
                longest = std::max(longest, sinceEvent.nsecsElapsed() / 1e6);
                sinceEvent.restart();
            });
            all.start();
            sinceEvent.start();
            tick.start();
            if (!model->isComplete()) {
                QEventLoop loop;
                QObject::connect(model, &LazySqlModel::loadCompleted, &loop, &QEventLoop::quit);
                QTimer::singleShot(120000, &loop, &QEventLoop::quit);
                loop.exec();
            }
            tick.stop();
            longest = std::max(longest, sinceEvent.nsecsElapsed() / 1e6);
            rests.push_back(all.nsecsElapsed() / 1e6);
            pauses.push_back(longest);
            placeKept = placeKept && g->currentKey() == picked
                && g->selectedKeys() == std::vector<qint64>{picked} && model->keys() == allByName;
            return t;
        };
        const auto querySide = [&]() {
            return firstRowsQuery(*db, "name COLLATE NOCASE, ID", list, firstRead, &queryFirst, &sortedRows);
        };
        gridSide();  // warm-up: the first read's size is known after it
        querySide();
        const int sortRounds = 7;
        for (int round = 0; round < sortRounds; ++round) {
            if (round % 2 == 0) {
                grids.push_back(gridSide());
                plains.push_back(querySide());
            } else {
                plains.push_back(querySide());
                grids.push_back(gridSide());
            }
        }
        t3 = median(grids);
        q3 = median(plains);
        const bool same = gridFirst == queryFirst && qint64(queryFirst.size()) == firstRead;
        std::sort(grids.begin(), grids.end());
        std::sort(plains.begin(), plains.end());
        std::printf(
            "sort by name:           %8.1f ms   query of the first %d rows: %8.1f ms   ratio %.2f   (%d "
            "rounds after a warm-up, medians; grid %.1f-%.1f, query %.1f-%.1f; the same keys in order: %s)\n"
            "                        the grid's first read %d rows; the rest of the list after the paint "
            "%.1f ms, the longest time between two events %.1f ms (medians); the whole order and the "
            "selected row kept: %s\n",
            t3, firstRead, q3, t3 / q3, sortRounds, grids.front(), grids.back(), plains.front(),
            plains.back(), same ? "yes" : "NO", firstBlock, median(rests), median(pauses),
            placeKept ? "yes" : "NO");
        if (!same || !placeKept) {
            std::fprintf(stderr, "the sorted grid and the query show different rows\n");
            return 1;
        }
    }
    memoryStep("the sort");

    // 4. Group by info1 (50 groups), with totals.
    const double q4 = ms([&]() {
        auto st =
            db->prepare("SELECT IFNULL(info1,'') COLLATE NOCASE, COUNT(*) FROM addresses WHERE listID = ? "
                        "GROUP BY 1 ORDER BY 1");
        st.bind(1, list);
        while (st.next()) { }
    }) + firstRowsQuery(*db, "IFNULL(info1,'') COLLATE NOCASE, name COLLATE NOCASE, ID", list, screenRows);
    const double t4 = ms([&]() {
        grid.grid()->setTotalsMode(2);
        grid.grid()->addGroup(4);
        grid.grab();
    });
    std::printf("group by info1:         %8.1f ms   group counts + first rows: %6.1f ms   ratio %.2f\n", t4,
        q4, t4 / q4);
    memoryStep("grouping");

    // 5. Select all.
    const double t5 = ms([&]() { grid.SelectAll(); });
    std::printf("select all:             %8.1f ms   selected contacts %lld\n", t5,
        static_cast<long long>(grid.selectedContactCount()));
    memoryStep("select all");

    const long rssAfter = rssKb();
    std::printf("memory: RSS %ld KB before the grid, %ld KB after (+%ld KB); row cache %d of %d rows; "
                "order index %lld keys x 8 bytes\n",
        rssBefore, rssAfter, rssAfter - rssBefore, grid.grid()->model()->cachedRows(),
        grid.grid()->model()->cacheCapacity(), static_cast<long long>(grid.grid()->model()->dataRowCount()));
    const long heapAfter = heapKb();
    const long peak = statusKb("VmHWM:");
    // What the process would hold if the allocator gave its free pages back now.
    malloc_trim(0);
    std::printf("        heap in use %ld KB before the grid, %ld KB after (+%ld KB); peak RSS %ld KB;"
                " RSS %ld KB once the allocator returns its free pages\n",
        heapBefore, heapAfter, heapAfter - heapBefore, peak, rssKb());
    std::printf(
        "ratios grid / query (targets: reset's data part at most 2, sort at most 1.5): reset's data part "
        "%.2f, sort %.2f, grouping %.2f; reset with its paint / plain QTableView with its paint %.2f\n",
        dataSides.ours / dataSides.plain, t3 / q3, t4 / q4, paintSides.ours / paintSides.plain);
    return 0;
}
