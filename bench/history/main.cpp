// The history windows on a large history: the page's activation to its first paint, the
// recipients window's first paint for a mailing of a million recipients, and both exports, each
// beside the plain statements through the database layer that produce the same rows, and, with the
// paint on both sides, beside a plain QTableView over the same rows painted at the same size; the queries
// a repaint runs; and the memory the recipients window holds while all its rows are scrolled through.
//
//   bench_history [mailings] [recipients] [folder]   (default 10,000 mailings, one of them with
//                                                     1,000,000 recipients, in a temporary folder)
//   bench_history --profile page|plain-page|window|plain-window SECONDS [mailings] [recipients]
//                                                    (one side of a paint comparison alone, for a profiler)

#include <QApplication>
#include <QDir>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QFile>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QStaticText>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "BenchMeasure.h"
#include "Database.h"
#include "GridTableView.h"
#include "HistoryStore.h"
#include "ShapedCellText.h"
#include "LazySqlModel.h"
#include "HistoryIcons.h"
#include "MailingsGrid.h"
#include "RecipientsModel.h"
#include "RecipientsScreen.h"
#include "Schema.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "frmHistoryAddresses.h"
#include "frmHistory_mdi.h"

namespace {

using BenchMeasure::alternatingMedians;
using BenchMeasure::best;
using BenchMeasure::heapKb;
using BenchMeasure::ms;
using BenchMeasure::statusKb;

void line(const char* what, double ours, const char* plainWhat, double plain, long long oursCount,
    long long plainCount)
{
    std::printf("%-28s %9.2f ms   %-34s %9.2f ms   rows %lld / %lld   ratio %.2f\n", what, ours, plainWhat,
        plain, oursCount, plainCount, ours / plain);
}

// The plain side of a paint comparison: the cells a benchmark read by hand, each with the roles a
// view asks for (text, picture, text colour), in the simplest table model. No cache of its own.
struct PlainCell
{
    QVariant text, picture, colour;
};

class PlainScreen : public QAbstractTableModel
{
public:
    explicit PlainScreen(int columns, QObject* parent = nullptr)
        : QAbstractTableModel(parent)
        , m_columns(columns)
    {
    }

    void setRows(std::vector<std::vector<PlainCell>> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_columns;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid()) {
            return QVariant();
        }
        const PlainCell& c = m_rows[size_t(index.row())][size_t(index.column())];
        switch (role) {
        case Qt::DisplayRole:
            return c.text;
        case Qt::DecorationRole:
            return c.picture;
        case Qt::ForegroundRole:
            return c.colour;
        default:
            return QVariant();
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role == Qt::DisplayRole && orientation == Qt::Horizontal) {
            return like ? like->headerData(section, orientation, role) : QVariant();
        }
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    const QAbstractItemModel* like = nullptr;  // the captions of our side's header

private:
    int m_columns;
    std::vector<std::vector<PlainCell>> m_rows;
};

// A plain table that paints the screen `like` paints: the same size, font, palette, grid,
// alternating rows, header (height and look) and column widths, and the scroll bars `like`
// shows at its first paint (none, when the table's own are off or not yet laid out). Shown.
void setUpLike(QTableView& view, PlainScreen& model, const QTableView& like)
{
    model.like = like.model();
    view.setModel(&model);
    view.resize(like.size());
    view.setFont(like.font());
    view.setPalette(like.palette());
    view.setFrameShape(like.frameShape());
    view.setGridStyle(like.gridStyle());
    view.setShowGrid(like.showGrid());
    view.setWordWrap(like.wordWrap());
    view.setAlternatingRowColors(like.alternatingRowColors());
    view.setHorizontalScrollBarPolicy(
        like.horizontalScrollBar()->isVisible() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(
        like.verticalScrollBar()->isVisible() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    view.verticalHeader()->setVisible(like.verticalHeader()->isVisible());
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(like.verticalHeader()->defaultSectionSize());
    view.horizontalHeader()->setStyleSheet(like.horizontalHeader()->styleSheet());
    view.horizontalHeader()->setFixedHeight(like.horizontalHeader()->height());
    view.horizontalHeader()->setDefaultAlignment(like.horizontalHeader()->defaultAlignment());
    view.horizontalHeader()->setVisible(like.horizontalHeader()->isVisible());
    view.show();
}

// The column widths of `like` (after every reset of the plain model, which gives the header
// its default widths again).
void widthsLike(QTableView& view, const QTableView& like)
{
    int shown = 0;
    for (int c = 0; c < like.model()->columnCount(); ++c) {
        if (!like.isColumnHidden(c)) {
            view.setColumnWidth(shown++, like.columnWidth(c));
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // --profile SIDE SECONDS [mailings] [recipients]: one side of a paint comparison alone, for a
    // profiler (page, plain-page, window, plain-window).
    QByteArray profileSide;
    double profileSeconds = 0;
    if (argc > 3 && QByteArray(argv[1]) == "--profile") {
        profileSide = argv[2];
        profileSeconds = std::atof(argv[3]);
        argv += 3;
        argc -= 3;
    }
    const auto profile = [&](const QByteArray& side, const std::function<void()>& f) {
        if (profileSide != side) {
            return false;
        }
        QElapsedTimer t;
        t.start();
        long long calls = 0;
        while (t.elapsed() < profileSeconds * 1000) {
            f();
            ++calls;
        }
        std::printf("%s: %lld calls, %.3f ms a call\n", side.constData(), calls, t.elapsed() / double(calls));
        return true;
    };
    const int mailings = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int recipients = argc > 2 ? std::atoi(argv[2]) : 1000000;
    QTemporaryDir tmp;
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : tmp.path();
    QDir().mkpath(folder + "/history");
    ServerPath = folder;
    const QString path = Store::historyDbPath(folder);
    QFile::remove(path);
    Schema::createFile(path, Schema::Kind::History);
    auto db = vdb::Database::open(path);

    qint64 big = 0;
    const double fill = ms([&]() {
        vdb::Transaction tx(*db);
        auto m = db->prepare("INSERT INTO history_mailings (date, title, listname, listcode, complete) "
                             "VALUES (?, ?, ?, ?, ?)");
        for (int i = 0; i < mailings; ++i) {
            m.reset();
            // Dates in an order unlike the IDs, so the newest first is the index's work.
            const int k = int((qint64(i) * 7919) % mailings);
            m.bind(1,
                QString("20%1-%2-%3 %4:00:00")
                    .arg(10 + k / 1000, 2, 10, QChar('0'))
                    .arg(1 + (k / 28) % 12, 2, 10, QChar('0'))
                    .arg(1 + k % 28, 2, 10, QChar('0'))
                    .arg(k % 24, 2, 10, QChar('0')));
            m.bind(2, QString("Newsletter %1").arg(k));
            m.bind(3, QString("List %1").arg(i % 40));
            m.bind(4, QString("CODE%1").arg(i % 40));
            m.bind(5, i % 9 ? 1 : 0);
            m.exec();
            if (i == mailings / 2) {
                big = db->lastInsertId();
            }
        }
        auto a = db->prepare("INSERT INTO history_addresses (IDmailing, IDaddress, email, sent, outcome) "
                             "VALUES (?, ?, ?, ?, ?)");
        for (int i = 0; i < recipients; ++i) {
            a.reset();
            const int k = int((qint64(i) * 104729) % recipients);
            const int sent = i % 3 ? 1 : 0;
            a.bind(1, big);
            a.bind(2, qint64(i + 1));
            a.bind(3, QString("user%1@example.test").arg(k, 7, 10, QChar('0')));
            a.bind(4, sent);
            a.bind(5, sent);
            a.exec();
        }
        tx.commit();
    });
    std::printf("mailings: %d, recipients of mailing %lld: %d (filled in %.0f ms)\n", mailings,
        static_cast<long long>(big), recipients, fill);
    const int screenRows = 30;

    // 1. The page's activation to its first paint.
    CurrentPageName = Shell::PageKey::History;
    frmHistory_mdi page(nullptr, db.get());
    page.resize(1000, 700);
    page.show();
    page.grab();  // fonts and styles load once per process: not the activation's
    MailingsGrid* grid = page.GridEX1();
    // The rows the page's first screen shows (the last one partly shown included): both sides
    // read exactly these.
    page.PageActivated();
    grid->grab();
    const int lastShown = grid->tableView()->rowAt(grid->tableView()->viewport()->height() - 1);
    const int pageScreenRows =
        lastShown >= 0 ? lastShown + 1 : std::min(grid->model()->rowCount(), screenRows);
    const double pageMs = best(5, [&]() {
        page.PageActivated();
        grid->grab();
    });
    // The same screen painted again from the row cache: the paint alone, which no SQL side pays.
    const double pagePaint = best(5, [&]() { grid->grab(); });
    // The activation's data work alone: the re-read and the values of every shown cell, through
    // the model as the paint asks for them.
    const auto pageRead = [&]() {
        page.PageActivated();
        LazySqlModel* m = grid->model();
        for (int r = 0; r < std::min(m->rowCount(), pageScreenRows); ++r) {
            for (int c = 0; c < m->columnCount(); ++c) {
                m->data(m->index(r, c), Qt::DisplayRole);
                m->data(m->index(r, c), Qt::DecorationRole);
            }
        }
    };
    grid->model()->resetQueryCount();
    page.PageActivated();
    grid->grab();
    const qint64 activationQueries = grid->model()->queryCount();
    // The model's own re-read and the shown values, without the views that follow its reset.
    const double modelData = best(5, [&]() {
        LazySqlModel* m = grid->model();
        m->refetch();
        for (int r = 0; r < std::min(m->rowCount(), pageScreenRows); ++r) {
            for (int c = 0; c < m->columnCount(); ++c) {
                m->data(m->index(r, c), Qt::DisplayRole);
            }
        }
    });
    const double modelRefetch = best(5, [&]() { grid->model()->refetch(); });
    // The model's statement by hand: the first keys with their rows' values, the plan check of
    // the first activation not repeated.
    const double modelStatements = best(5, [&]() {
        auto rows = db->prepare("SELECT ID, date, date, listname, title, complete FROM history_mailings"
                                " ORDER BY date DESC, ID ASC LIMIT ?");
        rows.bind(1, pageScreenRows);
        while (rows.next()) { }
    });
    long long plainPageRows = 0;
    // A screen written by hand would show the dates in the user's format as well. Its statement
    // is prepared once, as the model keeps its own.
    vdb::Statement plainPage = db->prepare("SELECT ID, date, listname, title, complete FROM history_mailings"
                                           " ORDER BY date DESC, ID LIMIT ?");
    const auto plainPageRead = [&]() {
        vdb::Statement& st = plainPage;
        st.bind(1, pageScreenRows);
        plainPageRows = 0;
        const QLocale locale;
        qsizetype shown = 0;
        while (st.next()) {
            // The stored text to the user's short format, the fast way the grid does it.
            const QString d = st.text(1);
            const QDateTime wall(QDate(d.mid(0, 4).toInt(), d.mid(5, 2).toInt(), d.mid(8, 2).toInt()),
                QTime(d.mid(11, 2).toInt(), d.mid(14, 2).toInt(), d.mid(17, 2).toInt()), Qt::UTC);
            shown += locale.toString(wall, QLocale::ShortFormat).size();
            shown += st.text(2).size() + st.text(3).size();
            ++plainPageRows;
        }
        st.reset();
        if (shown == 0) {
            std::printf("the plain screen shows nothing\n");
        }
    };
    // Both sides warmed up, alternating, each round at least 20 ms of repeats, the median.
    const BenchMeasure::Sides pageSides = alternatingMedians(9, 20, pageRead, plainPageRead);
    // The activation to its painted screen against a plain QTableView over the same rows: the
    // plain statement and date formatting above, the rows handed to a plain table model (the
    // dates, list names and titles as texts, the resume mark of an unfinished mailing as the same
    // picture), the table painted as the grid paints its first screen: the same size, column
    // widths, header, palette and alternating rows, and the scroll bars the grid shows then (none:
    // its model holds the first screen's rows then; the rest, and with them the grid's scroll bar,
    // follow from the event loop), its texts shaped once
    // and kept, as the grid's delegate keeps them.
    PlainScreen plainPageModel(4);
    QTableView plainPageView;
    ShapedTextDelegate keptTexts(8192);
    plainPageView.setItemDelegate(&keptTexts);
    setUpLike(plainPageView, plainPageModel, *grid->tableView());
    // The grid shades every other row and shows the newest mailing current.
    plainPageView.setAlternatingRowColors(true);
    plainPageView.setSelectionBehavior(QAbstractItemView::SelectRows);
    long long plainPaintRows = 0;
    const auto plainPagePaint = [&]() {
        vdb::Statement& st = plainPage;
        st.bind(1, pageScreenRows);
        std::vector<std::vector<PlainCell>> rows;
        const QLocale locale;
        while (st.next()) {
            const QString d = st.text(1);
            const QDateTime wall(QDate(d.mid(0, 4).toInt(), d.mid(5, 2).toInt(), d.mid(8, 2).toInt()),
                QTime(d.mid(11, 2).toInt(), d.mid(14, 2).toInt(), d.mid(17, 2).toInt()), Qt::UTC);
            PlainCell mark;
            mark.picture = HistoryIcons::icon(MailingsGrid::GridEX1_FetchIcon(st.value(4)));
            rows.push_back({PlainCell{locale.toString(wall, QLocale::ShortFormat), {}, {}},
                PlainCell{st.text(2), {}, {}}, PlainCell{st.text(3), {}, {}}, mark});
        }
        st.reset();
        plainPaintRows = qint64(rows.size());
        plainPageModel.setRows(std::move(rows));
        widthsLike(plainPageView, *grid->tableView());
        plainPageView.selectRow(0);
        plainPageView.grab();
    };
    const auto oursPagePaint = [&]() {
        page.PageActivated();
        grid->grab();
    };
    if (profile("page", oursPagePaint) || profile("plain-page", plainPagePaint)) {
        return 0;
    }
    const BenchMeasure::Sides pagePaintSides = alternatingMedians(9, 20, oursPagePaint, plainPagePaint);
    const long long pageRows = std::min<long long>(grid->model()->rowCount(), pageScreenRows);
    // After the last re-read above, one paint reads the screen; the repaints after it read nothing.
    grid->grab();
    grid->model()->resetQueryCount();
    for (int i = 0; i < 10; ++i) {
        grid->grab();
    }
    const qint64 pageRepaintQueries = grid->model()->queryCount();

    // 2. The recipients window's first paint.
    double addrMs = 1e12, addrPaint = 1e12;
    long long addrRows = 0;
    for (int round = 0; round < 5; ++round) {
        frmHistoryAddresses w(nullptr, db.get());
        w.setMailing(big);
        w.resize(300, 600);
        addrMs = std::min(addrMs, ms([&]() {
            w.show();
            w.GridEX1()->grab();
        }));
        addrPaint = std::min(addrPaint, ms([&]() { w.GridEX1()->grab(); }));
        // The rows the window's screen holds: both sides read and show exactly these.
        addrRows = w.screen()->rowCount();
    }
    // The plain statements for the same screen: the first distinct addresses of the accepted
    // group, in address order, straight from the index.
    long long plainAddrRows = 0;
    const auto plainAddrRead = [&]() {
        auto st = db->prepare("SELECT DISTINCT email FROM history_addresses WHERE IDmailing = ? AND sent = 1"
                              " ORDER BY email LIMIT ?");
        st.bind(1, big);
        st.bind(2, addrRows);
        plainAddrRows = 0;
        while (st.next()) {
            ++plainAddrRows;
        }
    };
    BenchMeasure::Sides addrSides;
    {
        frmHistoryAddresses w(nullptr, db.get());
        w.setMailing(big);
        w.resize(300, 600);
        w.show();
        w.GridEX1()->grab();
        RecipientsModel* m = w.model();
        addrSides = alternatingMedians(
            9, 20,
            [&]() {
                m->refetch();
                for (int r = 0; r < std::min<long long>(m->rowCount(), addrRows); ++r) {
                    m->data(m->index(r, 0), Qt::DisplayRole);
                    m->data(m->index(r, 0), Qt::ForegroundRole);
                }
            },
            plainAddrRead);
    }
    // The window shown and painted against a plain QTableView made, filled with the same first
    // screen of distinct addresses and painted at the same size.
    BenchMeasure::Sides addrPaintSides;
    long long plainAddrPaintRows = 0;
    {
        frmHistoryAddresses like(nullptr, db.get());
        like.setMailing(big);
        like.resize(300, 600);
        like.show();
        like.GridEX1()->grab();
        const auto oursWindow = [&]() {
            frmHistoryAddresses w(nullptr, db.get());
            w.setMailing(big);
            w.resize(300, 600);
            w.show();
            w.GridEX1()->grab();
        };
        // The plain window: a table at the grid's size, look and column width, and the rows the
        // window's screen holds, read by the window's own first statement (prepared for each
        // window, as each window prepares its own), each address in the accepted rows' colour and
        // shaped once for the paint, as the window's delegate shapes it.
        const int windowRows = like.screen()->rowCount();
        if (windowRows != addrRows) {
            std::printf("the window's screen holds %d rows, not %lld\n", windowRows, addrRows);
        }
        const auto plainWindow = [&]() {
            PlainScreen m(1);
            QTableView v;
            ShapedTextDelegate shapedOnce(128);
            v.setItemDelegate(&shapedOnce);
            setUpLike(v, m, *like.GridEX1());
            auto st =
                db->prepare("SELECT DISTINCT email FROM history_addresses WHERE IDmailing = ? AND sent = 1"
                            " ORDER BY email LIMIT ?");
            st.bind(1, big);
            st.bind(2, windowRows);
            std::vector<std::vector<PlainCell>> rows;
            const QBrush accepted(QColor(0, 128, 0));
            while (st.next()) {
                rows.push_back({PlainCell{st.text(0), {}, accepted}});
            }
            plainAddrPaintRows = qint64(rows.size());
            m.setRows(std::move(rows));
            widthsLike(v, *like.GridEX1());
            v.grab();
        };
        if (profile("window", oursWindow) || profile("plain-window", plainWindow)) {
            return 0;
        }
        addrPaintSides = alternatingMedians(9, 20, oursWindow, plainWindow);
    }
    // The same rows by the one statement the window's rows were first described with, for scale.
    const double addrOneStatement = best(2, [&]() {
        auto st = db->prepare("SELECT DISTINCT sent, email FROM history_addresses WHERE IDmailing = ?"
                              " ORDER BY sent DESC, email ASC LIMIT ?");
        st.bind(1, big);
        st.bind(2, addrRows);
        while (st.next()) { }
    });

    // 2b. Memory while every row of the window is scrolled through.
    long rssBefore = 0, heapBefore = 0, heapShown = 0, heapAfter = 0;
    qint64 addrRepaintQueries = 0;
    int cached = 0;
    size_t marks = 0;
    long long allRows = 0;
    int shownRows = 0;
    double scrollMs = 0;
    {
        malloc_trim(0);
        rssBefore = statusKb("VmRSS:");
        heapBefore = heapKb();
        frmHistoryAddresses w(nullptr, db.get());
        w.setMailing(big);
        w.resize(300, 600);
        w.show();
        w.GridEX1()->grab();
        heapShown = heapKb();
        RecipientsModel* m = w.model();
        m->fetchAll();
        allRows = m->rowCount();
        // 2,000 screens spread over the whole list, each painted.
        scrollMs = ms([&]() {
            for (qint64 r = 0; r < allRows; r += std::max<qint64>(1, allRows / 2000)) {
                w.scrollToRow(r);
                w.GridEX1()->grab();
            }
        });
        m->resetQueryCount();
        for (int i = 0; i < 10; ++i) {
            w.GridEX1()->grab();
        }
        addrRepaintQueries = m->queryCount();
        cached = m->cachedRows();
        shownRows = w.GridEX1()->model()->rowCount();
        marks = m->markCount();
        heapAfter = heapKb();
    }

    // 3. The exports, beside the same rows read through the layer and written with a plain file.
    const QString out = folder + "/export.txt";
    const QString plainOut = folder + "/plain.txt";
    struct ExportFigures
    {
        double ours = 0, plain = 0;
        long long oursRows = 0, plainRows = 0;
    };
    auto exportOf = [&](HistoryStore::Which which) {
        ExportFigures f;
        const BenchMeasure::Sides sides = alternatingMedians(
            3, 0,
            [&]() {
                QString error;
                f.oursRows = HistoryStore::exportAddresses(*db, big, which, out, &error);
            },
            [&]() {
                QFile file(plainOut);
                file.open(QIODevice::WriteOnly);
                auto st = db->prepare(
                    "SELECT email FROM history_addresses WHERE IDmailing = ? AND sent = ? ORDER BY email");
                st.bind(1, big);
                st.bind(2, which == HistoryStore::Which::Sent ? 1 : 0);
                f.plainRows = 0;
                while (st.next()) {
                    file.write(st.text(0).toUtf8());
                    file.write("\r\n");
                    ++f.plainRows;
                }
            });
        f.ours = sides.ours;
        f.plain = sides.plain;
        if (QFile(out).size() != QFile(plainOut).size()) {
            std::printf("the export and the plain file differ in size\n");
        }
        return f;
    };
    const ExportFigures sent = exportOf(HistoryStore::Which::Sent);
    const ExportFigures unsent = exportOf(HistoryStore::Which::Unsent);

    std::printf("queries per repaint: history page %lld, recipients window %lld (expected 0)\n",
        static_cast<long long>(pageRepaintQueries), static_cast<long long>(addrRepaintQueries));
    std::printf(
        "recipients window over all %lld rows: 2,000 screens across it painted in %.0f ms; the table holds"
        " %d rows, the model %d rows and %zu marks; heap %ld KB before, %ld KB with the first screen, %ld KB "
        "with every row"
        " counted and scrolled through (RSS before %ld KB)\n",
        allRows, scrollMs, shownRows, cached, marks, heapBefore, heapShown, heapAfter, rssBefore);
    std::printf("the window's rows by the single ordered DISTINCT statement: %.2f ms\n", addrOneStatement);
    line("export of the sent", sent.ours, "plain read + file write", sent.plain, sent.oursRows,
        sent.plainRows);
    line("export of the not sent", unsent.ours, "plain read + file write", unsent.plain, unsent.oursRows,
        unsent.plainRows);
    std::printf("recipients first paint %.2f ms (window shown and painted; the paint alone %.2f ms);"
                " page activation to first paint %.2f ms (the paint alone %.2f ms)\n",
        addrMs, addrPaint, pageMs, pagePaint);
    line("recipients rows read", addrSides.ours, "first screen of distinct addresses", addrSides.plain,
        addrRows, plainAddrRows);
    std::printf("page activation: %lld queries; the model's re-read and shown values alone %.2f ms"
                " (the re-read without the values %.2f ms); its statements by hand %.2f ms\n",
        static_cast<long long>(activationQueries), modelData, modelRefetch, modelStatements);
    line("page activation rows read", pageSides.ours, "first screen of mailings, dates shown",
        pageSides.plain, pageRows, plainPageRows);
    line("recipients shown and painted", addrPaintSides.ours, "plain QTableView, same rows, painted",
        addrPaintSides.plain, addrRows, plainAddrPaintRows);
    line("page activation and paint", pagePaintSides.ours, "plain QTableView, same rows, painted",
        pagePaintSides.plain, pageRows, plainPaintRows);
    if (addrRows != plainAddrRows || addrRows != plainAddrPaintRows || pageRows != plainPageRows
        || pageRows != plainPaintRows) {
        std::printf(
            "the two sides read different rows: recipients %lld / %lld / %lld, page %lld / %lld / %lld\n",
            addrRows, plainAddrRows, plainAddrPaintRows, pageRows, plainPageRows, plainPaintRows);
    }
    std::printf("ratios with the paint on both sides (target <= 1.5): page %.2f, recipients window %.2f\n",
        pagePaintSides.ours / pagePaintSides.plain, addrPaintSides.ours / addrPaintSides.plain);
    return 0;
}
