// The schedule page on a large schedule, each figure beside the plain statements through the
// database layer that read the same rows in the same order (the dates parsed and written as the
// grid shows them): the page's activation to its first paint and a sort by date (the header's
// sort) to its paint, against the key of every shown row plus the first screen's values painted
// in a plain table; the
// values of every row as a scroll asks for them, against one read of every row; the scroll itself
// (every screen painted) in frames/s; the queries a repaint runs (expected 0); then the scheduler
// mode's tick on the same rows: its cost per tick beside the plain read of the waiting rows, and
// the CPU the program uses while it idles in scheduler mode.
//
//   bench_schedule [rows] [idle seconds] [folder]   (default 10,000 rows, 60 s idle, a temporary folder)

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLocale>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchMeasure.h"
#include "Database.h"
#include "GridTableView.h"
#include "LazySqlModel.h"
#include "PlainTable.h"
#include "ScheduleGrid.h"
#include "ScheduleStore.h"
#include "ScheduleTick.h"
#include "SchedulerTray.h"
#include "Schema.h"
#include "ShapedCellText.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "frmSchedule_mdi.h"

namespace {

using BenchMeasure::best;
using BenchMeasure::ms;

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void line(const char* what, double ours, double plain, long long oursRows, long long plainRows)
{
    std::printf("%-34s grid %9.2f ms   plain     %9.2f ms   rows %lld / %lld   ratio %.2f\n", what, ours,
        plain, oursRows, plainRows, ours / plain);
}

// The plain read of shown rows in the shown order (all of them, or the first `limit`), each date
// parsed and written in the user's short format (an empty cell for a parked row), the texts taken.
// Answers the rows read.
long long plainRead(
    vdb::Database& db, const char* order, int limit = -1, std::vector<QStringList>* texts = nullptr)
{
    auto st = db.prepare(
        QStringLiteral(
            "SELECT ID, enabled, date, mailingtitle, listname, title, failed FROM schedule_mailings"
            " WHERE started = 0 OR failed <> 0 ORDER BY ")
        + QLatin1String(order) + QStringLiteral(" LIMIT ?"));
    st.bind(1, limit);
    const QLocale locale;
    long long rows = 0;
    qsizetype shown = 0;
    while (st.next()) {
        const QDateTime d = ScheduleTick::parseDate(st.text(2));
        const QString date = ScheduleTick::isParked(d) ? QString() : locale.toString(d, QLocale::ShortFormat);
        shown += date.size();
        shown += st.text(3).size() + st.text(4).size() + st.text(5).size() + int(st.integer(1))
            + int(st.integer(6));
        if (texts) {
            texts->push_back({st.integer(1) ? QStringLiteral("on") : QStringLiteral("off"), date, st.text(3),
                st.text(4), st.text(5), st.integer(6) ? QStringLiteral("failed") : QString()});
        }
        ++rows;
    }
    if (shown == 0) {
        std::printf("the plain read shows nothing\n");
    }
    return rows;
}

// What a grid of its own would read and show for a first screen: the key of every shown row in
// the shown order (for the row count and the scroll bar), then the values of the first screen,
// handed to a plain table as texts and painted.
long long plainScreen(vdb::Database& db, const char* order, int screenRows, BenchMeasure::PlainRows& model,
    QTableView& view, const std::vector<int>& widths)
{
    auto keys = db.prepare(
        QStringLiteral("SELECT ID FROM schedule_mailings WHERE started = 0 OR failed <> 0 ORDER BY ")
        + QLatin1String(order));
    long long n = 0;
    while (keys.next()) {
        n += keys.integer(0) > 0;
    }
    std::vector<QStringList> texts;
    const long long read = plainRead(db, order, screenRows, &texts);
    model.setRows(std::move(texts));
    // (a reset of the model gives the header its default widths again)
    for (int c = 0; c < int(widths.size()); ++c) {
        view.setColumnWidth(c, widths[size_t(c)]);
    }
    view.grab();
    return read > 0 ? n : 0;
}

// The values the grid shows for every row, asked of its model row by row as the views ask for them.
long long modelValues(LazySqlModel* m)
{
    long long rows = 0;
    qsizetype shown = 0;
    for (int r = 0; r < m->rowCount(); ++r) {
        for (int c = 0; c < m->columnCount(); ++c) {
            shown += m->data(m->index(r, c), Qt::DisplayRole).toString().size();
            shown += m->data(m->index(r, c), Qt::DecorationRole).isValid();
            shown += m->data(m->index(r, c), Qt::CheckStateRole).isValid();
        }
        ++rows;
    }
    if (shown == 0) {
        std::printf("the model shows nothing\n");
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 60;
    QTemporaryDir tmp;
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : tmp.path();
    QDir().mkpath(folder + QStringLiteral("/schedule"));
    ServerPath = folder;
    QFile::remove(ScheduleStore::databasePath(folder));
    Schema::createFile(ScheduleStore::databasePath(folder), Schema::Kind::Schedule);
    auto db = vdb::Database::open(ScheduleStore::databasePath(folder));

    // Due dates in the future, in an order unlike the IDs; one row in ten parked, one in seven off.
    const double fill = ms([&]() {
        vdb::Transaction tx(*db);
        auto ins = db->prepare(
            QStringLiteral("INSERT INTO schedule_mailings (mailingtitle, title, date, listID, listcode,"
                           " listname, sendsettings, started, enabled) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?)"));
        const QDateTime base(QDate(2031, 1, 1), QTime(8, 0));
        for (int i = 0; i < count; ++i) {
            ins.reset();
            const int k = int((qint64(i) * 7919) % count);
            ins.bind(1, QStringLiteral("Issue %1").arg(k));
            ins.bind(2, QStringLiteral("News of week %1 for #name#").arg(k % 52));
            ins.bind(3,
                i % 10 == 0 ? QStringLiteral("1900-01-01 00:00:00")
                            : base.addSecs(qint64(k) * 600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            ins.bind(4, i % 50 + 1);
            ins.bind(5, QStringLiteral("L%1").arg(i % 50));
            ins.bind(6, QStringLiteral("List %1").arg(i % 50));
            ins.bind(7, QStringLiteral("txtSMTP 0 news@example.com"));
            ins.bind(8, i % 7 ? 1 : 0);
            ins.exec();
        }
        tx.commit();
    });
    std::printf("scheduled rows: %d (filled in %.0f ms)\n", count, fill);

    CurrentPageName = QString::fromLatin1(Shell::PageKey::Schedule);
    frmSchedule_mdi page(nullptr, db.get());
    page.resize(1000, 700);
    page.show();
    page.grab();  // fonts and styles load once per process
    ScheduleGrid* grid = page.GridEX1();
    LazySqlModel* model = grid->model();
    GridTableView* view = grid->tableView();

    const int screenRows =
        view->viewport()->height() / std::max(1, view->verticalHeader()->defaultSectionSize()) + 1;

    // 1. Activation to first paint (latest first, parked last).
    const double firstPaint = best(5, [&]() {
        page.PageActivated();
        grid->grab();
    });
    const double paintAlone = best(5, [&]() { grid->grab(); });
    const long long shownRows = model->totalDataRows();
    // The plain side paints its first screen too: a plain table of the same size and column widths
    // whose texts are drawn by the same cell painter as the grid's (which keeps each shaped text
    // between paints, as every round repaints the same screen).
    BenchMeasure::PlainRows plainModel(
        {QStringLiteral("On"), QStringLiteral("Date"), QStringLiteral("Mailing"), QStringLiteral("List"),
            QStringLiteral("Title"), QStringLiteral("Failed")});
    QTableView plainView;
    ShapedTextDelegate plainTexts(8192);
    plainView.setItemDelegate(&plainTexts);
    BenchMeasure::setUpLike(plainView, plainModel, *view);
    std::vector<int> plainWidths;
    for (int c = 0; c < plainModel.columnCount(); ++c) {
        plainWidths.push_back(plainView.columnWidth(c));
    }
    long long plainRows = 0;
    const double firstPlain = best(5, [&]() {
        plainRows = plainScreen(*db, "date DESC, ID", screenRows, plainModel, plainView, plainWidths);
    });

    // 2. The header's sort by date, ascending then back, each to its paint.
    const int dateColumn = model->modelColumnOf(ScheduleGrid::DateColumn);
    const double sortMs = best(5, [&]() {
        model->sort(dateColumn, Qt::AscendingOrder);
        grid->grab();
    });
    long long sortedPlainRows = 0;
    const double sortPlain = best(5, [&]() {
        sortedPlainRows = plainScreen(*db, "date ASC, ID", screenRows, plainModel, plainView, plainWidths);
    });
    const long long sortedRows = model->totalDataRows();
    model->sort(dateColumn, Qt::DescendingOrder);
    grid->grab();

    // 3. Every row scrolled into view a screen at a time, each screen painted.
    int screens = 0;
    const double scrollMs = best(3, [&]() {
        screens = 0;
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(0);
        while (true) {
            grid->grab();
            ++screens;
            if (bar->value() >= bar->maximum()) {
                break;
            }
            bar->setValue(bar->value() + std::max(1, bar->pageStep()));
        }
    });
    // The values of every row, as the scroll asks for them, beside the plain read of every row.
    long long valueRows = 0;
    const double valuesMs = best(3, [&]() {
        model->refetch();
        valueRows = modelValues(model);
    });
    long long scrollPlainRows = 0;
    const double scrollPlain = best(3, [&]() { scrollPlainRows = plainRead(*db, "date DESC, ID"); });

    // Repaints of the screen in view read nothing.
    grid->grab();
    model->resetQueryCount();
    for (int i = 0; i < 20; ++i) {
        grid->grab();
    }
    const qint64 repaintQueries = model->queryCount();

    // 4. The scheduler tick on the same rows (none is due).
    QWidget main;
    SchedulerTray tray(&main, nullptr);
    tray.setTrayAvailable([] { return false; });
    tray.TimerScheduler_Timer();  // warm-up
    const int ticks = 200;
    const double tickTotal = ms([&]() {
        for (int i = 0; i < ticks; ++i) {
            tray.TimerScheduler_Timer();
        }
    });
    const double tickMs = tickTotal / ticks;
    long long waiting = 0;
    const double plainTickTotal = ms([&]() {
        for (int i = 0; i < ticks; ++i) {
            auto rdb =
                vdb::Database::open(ScheduleStore::databasePath(folder), QString(), vdb::OpenMode::ReadOnly);
            auto st = rdb->prepare(
                QStringLiteral("SELECT ID, date, started, enabled FROM schedule_mailings WHERE started = 0"
                               " ORDER BY ID"));
            waiting = 0;
            while (st.next()) {
                ++waiting;
            }
        }
    });
    const double plainTickMs = plainTickTotal / ticks;
    const size_t tickRows = ScheduleTick::readWaiting(*db).size();

    // 5. The program idling in scheduler mode, with the page loaded: CPU over the idle period.
    tray.applySchedulerOn(true);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(idleSeconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double idleCpu = cpuSeconds() - cpuBefore;
    const double idleWall = wall.nsecsElapsed() / 1e9;
    tray.applySchedulerOn(false);

    std::printf("queries per repaint: %lld (expected 0)\n", static_cast<long long>(repaintQueries));
    std::printf(
        "scheduler tick over %zu waiting rows: %.3f ms per tick (plain read of the waiting rows %.3f ms, %lld"
        " rows); every %d ms that is %.4f %% of a core\n",
        tickRows, tickMs, plainTickMs, waiting, SchedulerTray::TickMs,
        100.0 * tickMs / SchedulerTray::TickMs);
    std::printf("idle in scheduler mode for %.1f s: %.3f s CPU, %.3f %% of a core (target < 1 %%)\n",
        idleWall, idleCpu, 100.0 * idleCpu / idleWall);
    std::printf("scroll through every row: %d screens painted in %.0f ms, %.2f ms per screen (%.0f frames/s; "
                "the plain"
                " side paints nothing)\n",
        screens, scrollMs, scrollMs / std::max(1, screens), 1000.0 * screens / std::max(1.0, scrollMs));
    std::printf("first paint %.2f ms, of which the paint alone %.2f ms; a screen is %d rows\n", firstPaint,
        paintAlone, screenRows);
    line("values of every row (the scroll)", valuesMs, scrollPlain, valueRows, scrollPlainRows);
    line("sort by date to its paint", sortMs, sortPlain, sortedRows, sortedPlainRows);
    line("activation to first paint", firstPaint, firstPlain, shownRows, plainRows);
    return 0;
}
