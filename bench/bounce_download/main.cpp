// The bounce download against Dovecot on loopback, side by side with three floors fed the same
// messages: a mailbox of `cached` reports already processed for the list (kept on the server)
// followed by `fresh` new ones, against a list of `contacts` contacts, each report naming its own
// contact.
//
// Ours: BounceDownload as the bounce window runs it (UIDL, TOP n 0 and the cache look-up for
// every message, RETR, classification, cache row and contact change for each new one, committed in
// short batches; nothing deleted). The floors all use Pop3Client in one session doing exactly the
// same commands in the same order (UIDL, TOP n 0 for every message, RETR for the new ones; as Dovecot
// pipelines, at each message's turn the heads up to MailboxDownload::kHeadsAhead messages on are
// asked for, as the download asks them, the message's RETR goes behind them, and those of the next
// MailboxDownload::kParsedBodiesAhead messages, each once its head is in and it is new).
//   - The bare client does nothing else: it transfers the reports and reads none.
//   - The reading floor also parses each new report with GMime on a second thread as its body comes
//     in (g_mime_parser_construct_message and the tree let go), the client never waiting for it.
//   - The plain download does the download's work the plainest way: the same cache look-up of every
//     message by its UID and the Message-ID of its head (the download's own statement, prepared
//     once), each new report parsed on the second thread, which takes out its Message-ID and the
//     Final-Recipient of its delivery-status part, and back on the client's thread each report's
//     cache row and its contact unsubscribed (the download's own statements, prepared once),
//     committed after 1,000 reports or 300 ms as the download commits them. It classifies nothing
//     and never waits for a parse. This is the floor that does the same work; the other two show
//     what the transfer alone and the parse on top of it take.
// A side ends when QUIT is answered and, for those that read or write, the last report is parsed
// and its rows committed. Before every timed round of ours and of the plain download the list
// database is put back to its state after the cached reports (a copy), so every round does the
// same work. The four sides are warmed up once; the rounds turn which side goes first. Every round
// checks the counts: for ours messages read, new messages processed and bounced; for the floors the
// TOPs and RETRs and the reports parsed; for ours and the plain download the contacts unsubscribed
// and the cache rows. Time per message is printed for the cached part and the new part of each
// side, then the query plans of the cache look-ups, the median ratio of the cached part (ours / the
// bare client), the median ratios of the whole download to the bare client's and to the reading
// floor's, then the median ratio of the whole download to the plain download's last; target ≤ 1.2.
// The CPU of the process per message is printed for every side.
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
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "BareWalk.h"
#include "BounceDownload.h"
#include "Database.h"
#include "DovecotServer.h"
#include "GMimeLibrary.h"
#include "Pop3Client.h"
#include "ContactsRepository.h"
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

// What the plain download takes out of a report: its Message-ID and the recipient its
// delivery-status part names.
struct ReadReport
{
    qint64 k = 0;
    QString messageId, recipient;
};

// The Final-Recipient of a delivery-status part's text, its address type taken off.
QString finalRecipient(const QByteArray& status)
{
    for (const QByteArray& line : status.split('\n')) {
        if (line.size() > 16 && qstrnicmp(line.constData(), "Final-Recipient:", 16) == 0) {
            const QByteArray value = line.mid(16).trimmed();
            const qsizetype semicolon = value.indexOf(';');
            return QString::fromUtf8(semicolon >= 0 ? value.mid(semicolon + 1).trimmed() : value);
        }
    }
    return {};
}

// Parses the reports handed to it, one after another, on a thread of its own. With `onRead`, it
// also takes out each report's Message-ID and failed recipient, and calls onRead (on its own
// thread) whenever the first of them is ready for take().
class ReportReader
{
public:
    explicit ReportReader(std::function<void()> onRead = nullptr)
        : m_onRead(std::move(onRead))
        , m_thread([this] { run(); })
    {
    }
    ~ReportReader() { finish(); }

    void add(qint64 k, const QByteArray& bytes)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.emplace_back(k, bytes);
        }
        m_wake.notify_one();
    }
    std::vector<ReadReport> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_read, {});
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
            std::pair<qint64, QByteArray> item;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_ending || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                item = std::move(m_queue.front());
                m_queue.pop_front();
            }
            const QByteArray& bytes = item.second;
            GMimeStream* stream =
                g_mime_stream_mem_new_with_buffer(bytes.constData(), static_cast<size_t>(bytes.size()));
            GMimeParser* parser = g_mime_parser_new_with_stream(stream);
            GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
            if (message) {
                ++m_parsed;
                if (m_onRead)
                    hand(ReadReport{item.first, QString::fromUtf8(g_mime_message_get_message_id(message)),
                        recipientOf(message)});
                g_object_unref(message);
            }
            g_object_unref(parser);
            g_object_unref(stream);
        }
    }
    static QString recipientOf(GMimeMessage* message)
    {
        GMimeObject* root = g_mime_message_get_mime_part(message);
        if (!root || !GMIME_IS_MULTIPART(root))
            return {};
        GMimeMultipart* multipart = GMIME_MULTIPART(root);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
            GMimeObject* part = g_mime_multipart_get_part(multipart, i);
            GMimeContentType* type = g_mime_object_get_content_type(part);
            if (!GMIME_IS_PART(part) || !type
                || !g_mime_content_type_is_type(type, "message", "delivery-status"))
                continue;
            GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
            if (!content)
                return {};
            GMimeStream* out = g_mime_stream_mem_new();
            g_mime_data_wrapper_write_to_stream(content, out);
            GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
            const QString who = finalRecipient(
                QByteArray::fromRawData(reinterpret_cast<const char*>(a->data), qsizetype(a->len)));
            g_object_unref(out);
            return who;
        }
        return {};
    }
    void hand(ReadReport&& r)
    {
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            first = m_read.empty();
            m_read.push_back(std::move(r));
        }
        if (first)
            m_onRead();
    }

    const std::function<void()> m_onRead;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<qint64, QByteArray>> m_queue;
    std::vector<ReadReport> m_read;
    bool m_ending = false;
    qint64 m_parsed = 0;  // read after the join
    std::thread m_thread;
};

// The Message-ID of a head, as its one line gives it, without the angle brackets.
QString headMessageId(const QByteArray& head)
{
    for (const QByteArray& line : head.split('\n')) {
        if (line.trimmed().isEmpty())
            break;
        if (line.size() > 11 && qstrnicmp(line.constData(), "Message-Id:", 11) == 0) {
            QByteArray v = line.mid(11).trimmed();
            if (v.startsWith('<') && v.endsWith('>'))
                v = v.mid(1, v.size() - 2);
            return QString::fromUtf8(v);
        }
    }
    return {};
}

enum class FloorKind {
    Bare,  // the commands alone
    Reading,  // and each new report parsed on a second thread
    Plain,  // and, as the download, each message looked up in the cache and each new report's row
            // and contact change written, in batches
};

struct FloorCounts
{
    qint64 tops = 0, retrs = 0, parsed = 0, written = 0, unsubscribed = 0;
};

// The same commands through the client alone, doing as much of the download's work as `kind` says.
Times runFloor(const DovecotServer& server, qint64 firstNew, FloorKind kind, vdb::Database* db, qint64 listId,
    FloorCounts* counts)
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
    bool walkOver = false;
    const auto fail = [&](const char* what) {
        t.error = QString::fromLatin1(what) + QStringLiteral(": ") + client.lastErrorText();
        loop.quit();
    };
    QStringList uids;
    // The plain download's statements, prepared once: the download's own cache look-up, cache row
    // and contact change.
    std::optional<vdb::Statement> lookUp, record, deactivate;
    std::optional<Store::ContactsRepository> contacts;
    bool inBatch = false;
    qint64 batchRows = 0;
    QElapsedTimer batchClock;
    const auto commit = [&] {
        if (inBatch)
            db->execScript(QStringLiteral("COMMIT"));
        inBatch = false;
    };
    if (kind == FloorKind::Plain) {
        lookUp.emplace(db->prepare(
            QStringLiteral("SELECT MAX(COALESCE(messageID = ? COLLATE NOCASE, 0)) "
                           "FROM bounce_messages WHERE listID = ? AND uniqueID = ? COLLATE NOCASE")));
        record.emplace(db->prepare(
            QStringLiteral("INSERT INTO bounce_messages (messageID, uniqueID, listID) VALUES (?, ?, ?)")));
        contacts.emplace(*db);
        deactivate.emplace(contacts->prepare(Store::ContactsRepository::ByAddress::Deactivate));
    }
    // A message's body is fetched when it is new. The bare and reading floors know where the new
    // ones begin; the plain download asks the cache, as the download does. The bounce download reads
    // every body it fetches, so it asks for kParsedBodiesAhead of them ahead.
    const auto isNew = [&](qint64 k, const QByteArray& head) {
        if (kind != FloorKind::Plain)
            return k >= firstNew;
        lookUp->bind(1, headMessageId(head)).bind(2, listId).bind(3, uids.value(int(k - 1)));
        const bool fresh = lookUp->next() && lookUp->isNull(0);
        lookUp->reset();
        return fresh;
    };
    BareWalk walk(
        client, MailboxDownload::kParsedBodiesAhead, isNew,
        [&](qint64 n) {
            if (n == 1)
                startNs = clock.nsecsElapsed();
            if (n == firstNew)
                splitNs = clock.nsecsElapsed();
        },
        fail,
        [&] {
            walkOver = true;
            if (kind != FloorKind::Plain || counts->written == walk.retrs())
                loop.quit();
        });
    QObject context;
    std::unique_ptr<ReportReader> reader;
    // The reports read: each one's row and contact change, a batch committed after 1,000 reports or
    // 300 ms, as the download commits them.
    const auto write = [&] {
        for (const ReadReport& r : reader->take()) {
            if (!inBatch) {
                db->execScript(QStringLiteral("BEGIN IMMEDIATE"));
                inBatch = true;
                batchRows = 0;
                batchClock.start();
            }
            record->bind(1, r.messageId).bind(2, uids.value(int(r.k - 1))).bind(3, listId).exec();
            counts->unsubscribed += deactivate->bind(1, listId).bind(2, r.recipient).exec();
            ++counts->written;
            if (++batchRows >= 1000 || batchClock.elapsed() >= 300)
                commit();
        }
        if (walkOver && counts->written == walk.retrs()) {
            commit();
            loop.quit();
        }
    };
    if (kind == FloorKind::Reading)
        reader = std::make_unique<ReportReader>();
    if (kind == FloorKind::Plain)
        reader = std::make_unique<ReportReader>([&] {
            QMetaObject::invokeMethod(
                &context, [&] { write(); }, Qt::QueuedConnection);
        });
    if (reader)
        walk.setBody([&reader](qint64 k, const QByteArray& bytes) { reader->add(k, bytes); });
    const double cpu0 = processCpuSeconds();
    clock.start();
    client.open([&](bool ok) {
        if (!ok)
            return fail("login");
        if (!client.pipelining())
            return fail("the server does not pipeline");
        client.uidl([&](bool ok2, const QStringList& list) {
            if (!ok2)
                return fail("UIDL");
            uids = list;
            walk.start();
        });
    });
    loop.exec();
    if (reader)
        reader->finish();
    if (kind == FloorKind::Plain)
        commit();
    const qint64 endNs = clock.nsecsElapsed();
    t.cpuSeconds = processCpuSeconds() - cpu0;
    t.cachedSeconds = (splitNs - startNs) / 1e9;
    t.freshSeconds = (endNs - splitNs) / 1e9;
    counts->tops = walk.tops();
    counts->retrs = walk.retrs();
    counts->parsed = reader ? reader->parsed() : 0;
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
    auto floor = [&](FloorKind kind, Times* out) {
        FloorCounts c;
        std::unique_ptr<vdb::Database> db;
        if (kind == FloorKind::Plain) {
            QFile::remove(listPath);
            QFile::copy(snapshot, listPath);
            db = vdb::Database::open(listPath);
        }
        *out = runFloor(server, firstNew, kind, db.get(), listId, &c);
        if (!out->error.isEmpty())
            return;
        const qint64 parsed = kind == FloorKind::Bare ? 0 : fresh;
        const qint64 written = kind == FloorKind::Plain ? fresh : 0;
        if (c.tops != cached + fresh || c.retrs != fresh || c.parsed != parsed || c.written != written
            || c.unsubscribed != written)
            out->error = QStringLiteral("counts: TOP %1, RETR %2, parsed %3, written %4, unsubscribed %5")
                             .arg(c.tops)
                             .arg(c.retrs)
                             .arg(c.parsed)
                             .arg(c.written)
                             .arg(c.unsubscribed);
        if (db && out->error.isEmpty()) {
            const qint64 inactive =
                db->scalar(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE active = 0")).toLongLong();
            const qint64 rows =
                db->scalar(QStringLiteral("SELECT COUNT(*) FROM bounce_messages")).toLongLong();
            if (inactive != cached + fresh || rows != cached + fresh)
                out->error =
                    QStringLiteral("plain download: unsubscribed %1, cache rows %2").arg(inactive).arg(rows);
        }
    };

    GMimeLibrary::ensureInitialised();
    Times warmOurs, warmBare, warmReading, warmPlain;
    ours(&warmOurs);
    floor(FloorKind::Bare, &warmBare);
    floor(FloorKind::Reading, &warmReading);
    floor(FloorKind::Plain, &warmPlain);
    std::vector<double> ratios, bareRatios, readingRatios, cachedRatios;
    for (int r = 0; r < rounds; ++r) {
        Times o, bare, reading, plain;
        // Each side goes first, second, third and last in turn.
        const std::function<void()> sides[] = {
            [&] { ours(&o); },
            [&] { floor(FloorKind::Bare, &bare); },
            [&] { floor(FloorKind::Reading, &reading); },
            [&] { floor(FloorKind::Plain, &plain); },
        };
        for (int i = 0; i < 4; ++i)
            sides[(r + i) % 4]();
        for (const Times* t : {&warmOurs, &warmBare, &warmReading, &warmPlain, &o, &bare, &reading, &plain}) {
            if (!t->error.isEmpty()) {
                std::fprintf(stderr, "round %d: %s\n", r + 1, qPrintable(t->error));
                return 1;
            }
        }
        std::printf(
            "round %d: cached %lld messages: ours %.3f ms/message, bare client %.3f, plain download %.3f;"
            " new %lld messages: ours %.3f ms/message, bare client %.3f, reading floor %.3f, plain"
            " download %.3f; whole ours %.2f s, bare client %.2f s, reading floor %.2f s, plain download"
            " %.2f s; CPU of this process ours %.0f us/message, bare client %.0f, reading floor %.0f,"
            " plain download %.0f\n",
            r + 1, (long long)cached, o.cachedSeconds * 1e3 / cached, bare.cachedSeconds * 1e3 / cached,
            plain.cachedSeconds * 1e3 / cached, (long long)fresh, o.freshSeconds * 1e3 / fresh,
            bare.freshSeconds * 1e3 / fresh, reading.freshSeconds * 1e3 / fresh,
            plain.freshSeconds * 1e3 / fresh, o.total(), bare.total(), reading.total(), plain.total(),
            o.cpuSeconds * 1e6 / double(cached + fresh), bare.cpuSeconds * 1e6 / double(cached + fresh),
            reading.cpuSeconds * 1e6 / double(cached + fresh),
            plain.cpuSeconds * 1e6 / double(cached + fresh));
        ratios.push_back(o.total() / plain.total());
        bareRatios.push_back(o.total() / bare.total());
        readingRatios.push_back(o.total() / reading.total());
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
    std::printf("whole download ours/reading floor ratio, each new report parsed too (median of %d): %.2f\n",
        rounds, median(readingRatios));
    std::printf(
        "contacts %lld, cached %lld, new %lld; whole download ours/plain download ratio, the same work "
        "(median of %d): %.2f (target <= 1.2)\n",
        (long long)contacts, (long long)cached, (long long)fresh, rounds, median(ratios));
    return 0;
}
