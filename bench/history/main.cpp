// The history windows on a large history: the page's activation to its first paint, the
// recipients window's first paint for a mailing of a million recipients, and both exports, each
// beside the plain statements through the database layer that produce the same rows; the queries
// a repaint runs; and the memory the recipients window holds while all its rows are scrolled through.
//
//   bench_history [mailings] [recipients] [folder]   (default 10,000 mailings, one of them with
//                                                     1,000,000 recipients, in a temporary folder)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "Database.h"
#include "GridTableView.h"
#include "HistoryStore.h"
#include "LazySqlModel.h"
#include "MailingsGrid.h"
#include "RecipientsModel.h"
#include "Schema.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "frmHistoryAddresses.h"
#include "frmHistory_mdi.h"

namespace {

long statusKb(const char* field)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray name(field);
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(name)) {
            return line.mid(name.size()).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

long heapKb()
{
    const struct mallinfo2 mi = mallinfo2();
    return long((mi.uordblks + mi.hblkhd) / 1024);
}

double ms(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

// Best of `rounds`: the figures of the plain side are a millisecond or less.
double best(int rounds, const std::function<void()>& f)
{
    double b = 1e12;
    for (int i = 0; i < rounds; ++i) {
        b = std::min(b, ms(f));
    }
    return b;
}

void line(const char* what, double ours, const char* plainWhat, double plain, long long oursCount, long long plainCount)
{
    std::printf("%-28s %9.2f ms   %-34s %9.2f ms   rows %lld / %lld   ratio %.2f\n", what, ours, plainWhat, plain,
                oursCount, plainCount, ours / plain);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
        auto m = db->prepare("INSERT INTO history_mailings (date, title, listname, listcode, complete) VALUES (?, ?, ?, ?, ?)");
        for (int i = 0; i < mailings; ++i) {
            m.reset();
            // Dates in an order unlike the IDs, so the newest first is the index's work.
            const int k = int((qint64(i) * 7919) % mailings);
            m.bind(1, QString("20%1-%2-%3 %4:00:00")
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
        auto a = db->prepare("INSERT INTO history_addresses (IDmailing, IDaddress, email, sent, outcome) VALUES (?, ?, ?, ?, ?)");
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
    const double pageMs = best(5, [&]() {
        page.PageActivated();
        grid->grab();
    });
    long long plainPageRows = 0;
    const double pagePlain = best(5, [&]() {
        auto st = db->prepare("SELECT ID, date, listname, title, complete FROM history_mailings"
                              " ORDER BY date DESC, ID LIMIT ?");
        st.bind(1, screenRows);
        plainPageRows = 0;
        while (st.next()) {
            ++plainPageRows;
        }
    });
    const long long pageRows = std::min<long long>(grid->model()->rowCount(), screenRows);
    grid->model()->resetQueryCount();
    for (int i = 0; i < 10; ++i) {
        grid->grab();
    }
    const qint64 pageRepaintQueries = grid->model()->queryCount();

    // 2. The recipients window's first paint.
    double addrMs = 1e12;
    long long addrRows = 0;
    for (int round = 0; round < 5; ++round) {
        frmHistoryAddresses w(nullptr, db.get());
        w.setMailing(big);
        w.resize(300, 600);
        addrMs = std::min(addrMs, ms([&]() {
            w.show();
            w.GridEX1()->grab();
        }));
        addrRows = std::min<long long>(w.model()->rowCount(), screenRows);
    }
    // The plain statements for the same screen: the first distinct addresses of the accepted
    // group, in address order, straight from the index.
    long long plainAddrRows = 0;
    const double addrPlain = best(5, [&]() {
        auto st = db->prepare("SELECT DISTINCT email FROM history_addresses WHERE IDmailing = ? AND sent = 1"
                              " ORDER BY email LIMIT ?");
        st.bind(1, big);
        st.bind(2, screenRows);
        plainAddrRows = 0;
        while (st.next()) {
            ++plainAddrRows;
        }
    });
    // The same rows by the one statement the window's rows were first described with, for scale.
    const double addrOneStatement = best(2, [&]() {
        auto st = db->prepare("SELECT DISTINCT sent, email FROM history_addresses WHERE IDmailing = ?"
                              " ORDER BY sent DESC, email ASC LIMIT ?");
        st.bind(1, big);
        st.bind(2, screenRows);
        while (st.next()) {
        }
    });

    // 2b. Memory while every row of the window is scrolled through.
    long rssBefore = 0, heapBefore = 0, heapAfter = 0;
    qint64 addrRepaintQueries = 0;
    int cached = 0;
    size_t marks = 0;
    long long allRows = 0;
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
        RecipientsModel* m = w.model();
        m->fetchAll();
        allRows = m->rowCount();
        QScrollBar* bar = w.GridEX1()->verticalScrollBar();
        scrollMs = ms([&]() {
            for (int v = 0; v <= bar->maximum(); v += std::max(1, bar->maximum() / 2000)) {
                bar->setValue(v);
                w.GridEX1()->grab();
            }
        });
        m->resetQueryCount();
        for (int i = 0; i < 10; ++i) {
            w.GridEX1()->grab();
        }
        addrRepaintQueries = m->queryCount();
        cached = m->cachedRows();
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
        f.ours = best(2, [&]() {
            QString error;
            f.oursRows = HistoryStore::exportAddresses(*db, big, which, out, &error);
        });
        f.plain = best(2, [&]() {
            QFile file(plainOut);
            file.open(QIODevice::WriteOnly);
            auto st = db->prepare("SELECT email FROM history_addresses WHERE IDmailing = ? AND sent = ? ORDER BY email");
            st.bind(1, big);
            st.bind(2, which == HistoryStore::Which::Sent ? 1 : 0);
            f.plainRows = 0;
            while (st.next()) {
                file.write(st.text(0).toUtf8());
                file.write("\r\n");
                ++f.plainRows;
            }
        });
        if (QFile(out).size() != QFile(plainOut).size()) {
            std::printf("the export and the plain file differ in size\n");
        }
        return f;
    };
    const ExportFigures sent = exportOf(HistoryStore::Which::Sent);
    const ExportFigures unsent = exportOf(HistoryStore::Which::Unsent);

    std::printf("queries per repaint: history page %lld, recipients window %lld (expected 0)\n",
                static_cast<long long>(pageRepaintQueries), static_cast<long long>(addrRepaintQueries));
    std::printf("recipients window over all %lld rows: scrolled in %.0f ms; rows cached %d, marks %zu;"
                " heap %ld KB -> %ld KB (RSS before %ld KB)\n",
                allRows, scrollMs, cached, marks, heapBefore, heapAfter, rssBefore);
    std::printf("the window's rows by the single ordered DISTINCT statement: %.2f ms\n", addrOneStatement);
    line("export of the sent", sent.ours, "plain read + file write", sent.plain, sent.oursRows, sent.plainRows);
    line("export of the not sent", unsent.ours, "plain read + file write", unsent.plain, unsent.oursRows, unsent.plainRows);
    line("recipients first paint", addrMs, "first screen of distinct addresses", addrPlain, addrRows, plainAddrRows);
    line("page activation to paint", pageMs, "first screen of mailings", pagePlain, pageRows, plainPageRows);
    return 0;
}
