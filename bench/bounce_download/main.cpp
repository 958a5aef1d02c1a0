// The bounce download against Dovecot on loopback, side by side with two floors fed the same messages:
// a mailbox of `cached` reports already processed for the list (kept on the server) followed by
// `fresh` new ones, against a list of `contacts` contacts, each report naming its own contact.
//
// Ours: BounceDownload as the bounce window runs it (UIDL, TOP n 0 and the cache look-up for
// every message, RETR, classification, cache row and contact change for each new one, committed in
// short batches; nothing deleted). The bare client: Pop3Client in one session doing exactly the same
// commands in the same order (UIDL, TOP n 0 for every message, RETR for the new ones; as Dovecot
// pipelines, at each message's turn the heads up to MailboxDownload::kHeadsAhead messages on are asked
// for, as the download asks them, the message's RETR goes behind them, and those of the next
// MailboxDownload::kParsedBodiesAhead messages, each once its head is in and it is new) and nothing
// else: it transfers the reports and reads none. The reading floor: the same client and commands,
// and each new report, as its body comes in, parsed by GMime on a second thread
// (g_mime_parser_construct_message and the tree let go, nothing looked up in it), the client never
// waiting for it; it ends when the last report is parsed and QUIT is answered. Reading a report is
// work the download cannot leave out, and GMime's parse of one takes longer than its transfer, so
// the reading floor is the one that does the same work; the bare client's figure stays beside it.
// Before every timed round of ours the list database is put back to its state after the cached
// reports (a copy), so every round does the same work. The three sides are warmed up once; the
// rounds turn which side goes first. Every round checks the counts: messages read, new messages
// processed and bounced, contacts unsubscribed, cache rows; for the floors the TOPs and RETRs, and
// for the reading floor the reports parsed. Time per message is printed for the cached part and the
// new part of each side, then the query plans of the cache look-ups, the median ratio of the cached
// part (ours / the bare client), the median ratio of the whole download to the bare client's, then
// the median ratio of the whole download to the reading floor's last; target ≤ 1.2. The CPU of the
// process per message is printed for every side.
//
//   bench_bounce_download [cached=25000] [fresh=10000] [contacts=100000] [rounds=7]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gmime/gmime.h>
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "BareWalk.h"
#include "BounceDownload.h"
#include "Database.h"
#include "DovecotServer.h"
#include "GMimeLibrary.h"
#include "Pop3Client.h"
#include "Schema.h"
#include "StoreGlobals.h"

namespace {

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Times
{
    double cachedSeconds = 0;  // from the first message's TOP to the first new message's TOP
    double freshSeconds = 0;  // from there to the answer of QUIT
    double total() const { return cachedSeconds + freshSeconds; }
    double cpuSeconds = 0;  // of the whole download, this process (the session and the handling run here)
    QString error;
};

MailboxDownload::Settings settings(const DovecotServer& server)
{
    MailboxDownload::Settings s;
    s.server = QStringLiteral("127.0.0.1");
    s.port = server.port();
    s.user = DovecotServer::user();
    s.password = DovecotServer::password();
    s.timeout = 60;
    s.keepMessages = true;
    return s;
}

// One bounce download; `firstNew` is the number of the first new message.
Times runOurs(vdb::Database& db, const DovecotServer& server, qint64 listId, qint64 firstNew, qint64* handled,
    qint64* bounced)
{
    Times t;
    BounceDownload::Options o;
    o.listId = listId;
    BounceDownload d(db, {}, settings(server), o);
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 startNs = -1, splitNs = -1;
    const QString firstStatus = QStringLiteral(" 1 / ");
    const QString splitStatus = QStringLiteral(" %1 / ").arg(firstNew);
    QObject::connect(&d, &MailboxDownload::status, [&](const QString& text) {
        if (startNs < 0 && text.contains(firstStatus))
            startNs = clock.nsecsElapsed();
        if (splitNs < 0 && text.contains(splitStatus))
            splitNs = clock.nsecsElapsed();
    });
    QObject::connect(&d, &MailboxDownload::done, &loop, &QEventLoop::quit);
    const double cpu0 = processCpuSeconds();
    clock.start();
    d.start();
    loop.exec();
    const qint64 endNs = clock.nsecsElapsed();
    t.cpuSeconds = processCpuSeconds() - cpu0;
    if (d.outcome() != MailboxDownload::Outcome::Finished || startNs < 0 || splitNs < 0)
        t.error = QStringLiteral("the download did not finish: ") + d.client().lastErrorText();
    if (d.bodiesAhead() != MailboxDownload::kParsedBodiesAhead)
        t.error = QStringLiteral("the download asks for more or fewer bodies ahead than the floor");
    t.cachedSeconds = (splitNs - startNs) / 1e9;
    t.freshSeconds = (endNs - splitNs) / 1e9;
    *handled = d.processed();
    *bounced = d.bounced();
    return t;
}

// Parses the reports handed to it, one after another, on a thread of its own.
class ReportReader
{
public:
    ReportReader()
        : m_thread([this] { run(); })
    {
    }
    ~ReportReader() { finish(); }

    void add(const QByteArray& bytes)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(bytes);
        }
        m_wake.notify_one();
    }
    // Waits for every report handed in to be parsed.
    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ending = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }
    qint64 parsed() const { return m_parsed; }

private:
    void run()
    {
        for (;;) {
            QByteArray bytes;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_ending || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                bytes = std::move(m_queue.front());
                m_queue.pop_front();
            }
            GMimeStream* stream =
                g_mime_stream_mem_new_with_buffer(bytes.constData(), static_cast<size_t>(bytes.size()));
            GMimeParser* parser = g_mime_parser_new_with_stream(stream);
            GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
            if (message) {
                ++m_parsed;
                g_object_unref(message);
            }
            g_object_unref(parser);
            g_object_unref(stream);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
    bool m_ending = false;
    qint64 m_parsed = 0;  // read after the join
    std::thread m_thread;
};

// The same commands through the client alone; with `read`, each new report parsed as it comes in.
Times runFloor(
    const DovecotServer& server, qint64 firstNew, bool read, qint64* tops, qint64* retrs, qint64* parsed)
{
    Times t;
    Pop3Client client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    client.setUserName(DovecotServer::user());
    client.setPassword(DovecotServer::password());
    client.setTimeout(60);
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 startNs = -1, splitNs = -1;
    const auto fail = [&](const char* what) {
        t.error = QString::fromLatin1(what) + QStringLiteral(": ") + client.lastErrorText();
        loop.quit();
    };
    // A message's body is fetched when it is new: from firstNew on. The bounce download reads
    // every body it fetches, so it asks for kParsedBodiesAhead of them ahead.
    BareWalk walk(
        client, MailboxDownload::kParsedBodiesAhead,
        [firstNew](qint64 k, const QByteArray&) { return k >= firstNew; },
        [&](qint64 n) {
            if (n == 1)
                startNs = clock.nsecsElapsed();
            if (n == firstNew)
                splitNs = clock.nsecsElapsed();
        },
        fail, [&] { loop.quit(); });
    std::unique_ptr<ReportReader> reader;
    if (read) {
        reader = std::make_unique<ReportReader>();
        walk.setBody([&reader](qint64, const QByteArray& bytes) { reader->add(bytes); });
    }
    const double cpu0 = processCpuSeconds();
    clock.start();
    client.open([&](bool ok) {
        if (!ok)
            return fail("login");
        if (!client.pipelining())
            return fail("the server does not pipeline");
        client.uidl([&](bool ok2, const QStringList&) {
            if (!ok2)
                return fail("UIDL");
            walk.start();
        });
    });
    loop.exec();
    if (reader)
        reader->finish();
    const qint64 endNs = clock.nsecsElapsed();
    t.cpuSeconds = processCpuSeconds() - cpu0;
    t.cachedSeconds = (splitNs - startNs) / 1e9;
    t.freshSeconds = (endNs - splitNs) / 1e9;
    *tops = walk.tops();
    *retrs = walk.retrs();
    *parsed = reader ? reader->parsed() : 0;
    return t;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const qint64 cached = a.value(1, QStringLiteral("25000")).toLongLong();
    const qint64 fresh = a.value(2, QStringLiteral("10000")).toLongLong();
    const qint64 contacts = std::max(a.value(3, QStringLiteral("100000")).toLongLong(), cached + fresh);
    const int rounds = std::max(1, a.value(4, QStringLiteral("7")).toInt());

    QFile f(QStringLiteral(VELMORA_BENCH_REPORT));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the report fixture\n");
        return 1;
    }
    const QByteArray report = f.readAll();
    DovecotServer server(DovecotServer::Options{false, false});
    if (!server.start()) {
        std::fprintf(stderr, "dovecot: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    QTemporaryDir dir;
    ServerPath = dir.path();
    QDir().mkpath(dir.path() + QStringLiteral("/data"));
    const QString listPath = Store::listDbPath(dir.path());
    Schema::createFile(listPath, Schema::Kind::List);
    qint64 listId = 0;
    {
        auto db = vdb::Database::open(listPath);
        db->exec(QStringLiteral("INSERT INTO lists (name) VALUES ('Bench')"));
        listId = db->lastInsertId();
        vdb::Transaction tx(*db, vdb::Transaction::Kind::Immediate);
        vdb::Statement ins =
            db->prepare(QStringLiteral("INSERT INTO addresses (listID, email, active) VALUES (?, ?, 1)"));
        for (qint64 i = 0; i < contacts; ++i) {
            ins.bind(1, listId);
            ins.bind(2, QStringLiteral("user%1@example.org").arg(i));
            ins.exec();
        }
        tx.commit();
    }
    auto addReports = [&](qint64 from, qint64 to) {
        for (qint64 i = from; i < to; ++i) {
            const QByteArray address = "user" + QByteArray::number(i) + "@example.org";
            if (!server.addMessage(QByteArray(report).replace("missing.user@example.org", address)))
                return false;
        }
        return true;
    };
    if (!addReports(0, cached)) {
        std::fprintf(stderr, "cannot fill the mailbox\n");
        return 1;
    }
    qint64 handled = 0, bounced = 0;
    {
        // The cached reports: processed once, as a first download would.
        auto db = vdb::Database::open(listPath);
        BounceDownload::Options o;
        o.listId = listId;
        BounceDownload d(*db, {}, settings(server), o);
        QEventLoop loop;
        QObject::connect(&d, &MailboxDownload::done, &loop, &QEventLoop::quit);
        d.start();
        loop.exec();
        if (d.processed() != cached) {
            std::fprintf(stderr, "the first download processed %lld of %lld\n", (long long)d.processed(),
                (long long)cached);
            return 1;
        }
    }
    if (!addReports(cached, cached + fresh)) {
        std::fprintf(stderr, "cannot fill the mailbox\n");
        return 1;
    }
    const QString snapshot = listPath + QStringLiteral(".bench");
    QFile::remove(snapshot);
    QFile::copy(listPath, snapshot);
    const qint64 firstNew = cached + 1;

    auto ours = [&](Times* out) {
        QFile::remove(listPath);
        QFile::copy(snapshot, listPath);
        auto db = vdb::Database::open(listPath);
        *out = runOurs(*db, server, listId, firstNew, &handled, &bounced);
        const qint64 inactive =
            db->scalar(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE active = 0")).toLongLong();
        const qint64 rows = db->scalar(QStringLiteral("SELECT COUNT(*) FROM bounce_messages")).toLongLong();
        if (out->error.isEmpty()
            && (handled != fresh || bounced != fresh || inactive != cached + fresh || rows != cached + fresh))
            out->error = QStringLiteral("counts: processed %1, bounced %2, unsubscribed %3, cache rows %4")
                             .arg(handled)
                             .arg(bounced)
                             .arg(inactive)
                             .arg(rows);
    };
    auto floor = [&](bool read, Times* out) {
        qint64 tops = 0, retrs = 0, parsed = 0;
        *out = runFloor(server, firstNew, read, &tops, &retrs, &parsed);
        if (out->error.isEmpty()
            && (tops != cached + fresh || retrs != fresh || parsed != (read ? fresh : 0)))
            out->error =
                QStringLiteral("counts: TOP %1, RETR %2, parsed %3").arg(tops).arg(retrs).arg(parsed);
    };

    GMimeLibrary::ensureInitialised();
    Times warmOurs, warmBare, warmReading;
    ours(&warmOurs);
    floor(false, &warmBare);
    floor(true, &warmReading);
    std::vector<double> ratios, bareRatios, cachedRatios;
    for (int r = 0; r < rounds; ++r) {
        Times o, bare, reading;
        // Each side goes first, second and third in turn.
        const std::function<void()> sides[] = {
            [&] { ours(&o); },
            [&] { floor(false, &bare); },
            [&] { floor(true, &reading); },
        };
        for (int i = 0; i < 3; ++i)
            sides[(r + i) % 3]();
        for (const Times* t : {&warmOurs, &warmBare, &warmReading, &o, &bare, &reading}) {
            if (!t->error.isEmpty()) {
                std::fprintf(stderr, "round %d: %s\n", r + 1, qPrintable(t->error));
                return 1;
            }
        }
        std::printf("round %d: cached %lld messages: ours %.3f ms/message, bare client %.3f ms/message;"
                    " new %lld messages: ours %.3f ms/message, bare client %.3f, reading floor %.3f;"
                    " whole ours %.2f s, bare client %.2f s, reading floor %.2f s;"
                    " CPU of this process ours %.0f us/message, bare client %.0f, reading floor %.0f\n",
            r + 1, (long long)cached, o.cachedSeconds * 1e3 / cached, bare.cachedSeconds * 1e3 / cached,
            (long long)fresh, o.freshSeconds * 1e3 / fresh, bare.freshSeconds * 1e3 / fresh,
            reading.freshSeconds * 1e3 / fresh, o.total(), bare.total(), reading.total(),
            o.cpuSeconds * 1e6 / double(cached + fresh), bare.cpuSeconds * 1e6 / double(cached + fresh),
            reading.cpuSeconds * 1e6 / double(cached + fresh));
        ratios.push_back(o.total() / reading.total());
        bareRatios.push_back(o.total() / bare.total());
        cachedRatios.push_back(o.cachedSeconds / bare.cachedSeconds);
    }
    auto db = vdb::Database::open(listPath);
    const std::pair<const char*, const char*> lookUps[] = {
        {"uniqueID",
            "SELECT 1 FROM bounce_messages WHERE listID = ? AND uniqueID = ? COLLATE NOCASE LIMIT 1"},
        {"messageID",
            "SELECT 1 FROM bounce_messages WHERE listID = ? AND messageID = ? COLLATE NOCASE LIMIT 1"},
        {"uniqueID, with the Message-ID of its rows",
            "SELECT MAX(COALESCE(messageID = ? COLLATE NOCASE, 0)) FROM bounce_messages WHERE listID = ? AND "
            "uniqueID = ? "
            "COLLATE NOCASE"},
    };
    for (const auto& [what, sql] : lookUps) {
        vdb::Statement st = db->prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + QLatin1String(sql));
        while (st.next())
            std::printf(
                "plan of the cache look-up by %s: %s\n", what, qPrintable(st.text(st.columnCount() - 1)));
    }
    std::printf("cached part (TOP n 0 and the cache look-up of a message read before) ours/bare client ratio "
                "(median of %d): %.2f\n",
        rounds, median(cachedRatios));
    std::printf("whole download ours/bare client ratio, the reports transferred and not read (median of %d): "
                "%.2f\n",
        rounds, median(bareRatios));
    std::printf(
        "contacts %lld, cached %lld, new %lld; whole download ours/reading floor ratio (median of %d): "
        "%.2f (target <= 1.2)\n",
        (long long)contacts, (long long)cached, (long long)fresh, rounds, median(ratios));
    return 0;
}
