// The subscription-request download on a large list database: 40,000 request messages in a
// Dovecot mailbox on loopback (subscribe from new addresses, unsubscribe of existing contacts,
// and mail that is no request) applied to 1,000,000 contacts in 50 lists, each list with its own
// request address. Time per message of the download (RequestDownload: UIDL, TOP n 0, RETR for a
// subject that may be a request, the look-ups and changes, QUIT), side by side with the raw
// download of the same messages by the same POP3 client doing the same commands in the same order
// (UIDL, TOP n 0, RETR for the same messages; as Dovecot pipelines, at each message's turn the heads
// up to MailboxDownload::kHeadsAhead messages on are asked for, as the download asks them, the
// message's RETR goes behind them, and those of the next MailboxDownload::kBodiesAhead messages (the
// download reads no body here), each once its head is in and its subject may hold a request word)
// and nothing else.
//
// Each round starts the download from a fresh copy of the same list database; the messages stay
// on the server (keep messages on). Both sides are warmed up once; the side that goes first
// alternates. Every round checks both sides' counts: the messages read, the messages fetched
// whole, and the download's subscriptions and cancellations against the mailbox's make-up. The
// query plans of the download's look-ups are printed; beside each side's time, the CPU of this
// process a message; the median CPU ratio, then the median time ratio are printed last.
//
//   bench_requests [messages=40000] [contacts=1000000] [lists=50] [rounds=5]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <vector>

#include "BareWalk.h"
#include "BenchMeasure.h"
#include "Database.h"
#include "DovecotServer.h"
#include "Pop3Client.h"
#include "RequestDownload.h"
#include "RequestRules.h"
#include "Schema.h"
#include "StoreGlobals.h"

namespace {

struct Side
{
    double seconds = 0;
    double cpuSeconds = 0;  // this process's CPU (every thread) over the same span
    qint64 messages = 0;
    qint64 whole = 0;  // fetched with RETR
    qint64 subscriptions = 0;
    qint64 cancellations = 0;
    QString error;
};

double processCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QString listAddress(int list)
{
    return QStringLiteral("req%1@lists.test").arg(list);
}

// Message i: seven in ten subscribe a new address, two in ten unsubscribe a contact of the list,
// one in ten is no request. Every one goes to the request address of one list.
QByteArray makeMessage(int i, int lists, int contacts, int* kind)
{
    const int list = i % lists + 1;
    QByteArray from, subject;
    if (i % 10 < 7) {
        from = "new" + QByteArray::number(i) + "@example.com";
        subject = "Subscribe";
        *kind = 1;
    } else if (i % 10 < 9) {
        // A contact of that list: contact n lives in list n % lists + 1.
        const qint64 n = (qint64(i) * 7919 % (contacts / lists)) * lists + (list - 1);
        from = "user" + QByteArray::number(n) + "@example.com";
        subject = "Unsubscribe";
        *kind = 2;
    } else {
        from = "chat" + QByteArray::number(i) + "@example.com";
        subject = "A question about the newsletter";
        *kind = 0;
    }
    QByteArray m = "From: " + from + "\r\nTo: " + listAddress(list).toUtf8() + "\r\nSubject: " + subject
        + "\r\nMessage-ID: <req-" + QByteArray::number(i)
        + "@example.com>\r\nDate: Thu, 17 Dec 2026 10:00:00 +0000\r\n"
          "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
    for (int l = 0; l < 12; ++l) {
        m += "Please handle my request, line " + QByteArray::number(l) + " of a short message body.\r\n";
    }
    return m;
}

Side runDownload(vdb::Database& db, quint16 port)
{
    Side s;
    RequestDownload::Settings settings;
    settings.server = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.user = DovecotServer::user();
    settings.password = DovecotServer::password();
    settings.timeout = 60;
    settings.keepMessages = true;
    RequestDownload download(db, settings);
    // Every TOP and RETR answer read whole: the messages fetched whole are what is left after
    // one head a message.
    qint64 answers = 0;
    QObject::connect(&download.client(), &Pop3Client::receiveCompleted, [&answers](qint64) { ++answers; });
    QEventLoop loop;
    QObject::connect(&download, &RequestDownload::done, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    const double cpu = processCpu();
    clock.start();
    download.start();
    if (download.outcome() == RequestDownload::Outcome::Running) {
        loop.exec();
    }
    s.seconds = clock.nsecsElapsed() / 1e9;
    s.cpuSeconds = processCpu() - cpu;
    if (download.outcome() != RequestDownload::Outcome::Finished) {
        s.error = QStringLiteral("the download did not finish: %1").arg(download.client().lastErrorText());
    }
    if (download.bodiesAhead() != MailboxDownload::kBodiesAhead) {
        s.error = QStringLiteral("the download asks for more or fewer bodies ahead than the raw download");
    }
    s.messages = download.handled();
    s.whole = answers - s.messages;
    s.subscriptions = download.handler().SubscriptionsText.count(QStringLiteral("\r\n"));
    s.cancellations = download.handler().CancellationsText.count(QStringLiteral("\r\n"));
    return s;
}

// The same commands by the same client in the same order: the headers of each message (those of
// the next messages asked for at each message's turn), the whole message when its subject may hold
// a request word.
Side runRaw(quint16 port)
{
    Side s;
    Pop3Client client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(port);
    client.setSecurity(Pop3Client::SecurityNone);
    client.setUserName(DovecotServer::user());
    client.setPassword(DovecotServer::password());
    client.setTimeout(60);
    QEventLoop loop;
    QElapsedTimer clock;
    double cpu = 0;
    const auto fail = [&](const QString& what) {
        s.error = what + QStringLiteral(": ") + client.lastErrorText();
        loop.quit();
    };
    // A message's body is fetched when its subject may hold a request word.
    BareWalk walk(
        client, MailboxDownload::kBodiesAhead,
        [](qint64, const QByteArray& head) {
            const int at = head.indexOf("\r\nSubject: ");
            return head.mid(at + 11, head.indexOf("\r\n", at + 11) - at - 11).toUpper().contains("SUBSCRIBE");
        },
        [](qint64) {}, [&](const char* what) { fail(QString::fromLatin1(what)); },
        [&] {
            s.seconds = clock.nsecsElapsed() / 1e9;
            s.cpuSeconds = processCpu() - cpu;
            loop.quit();
        });
    cpu = processCpu();
    clock.start();
    client.open([&](bool ok) {
        if (!ok)
            return fail(QStringLiteral("login"));
        if (!client.pipelining())
            return fail(QStringLiteral("the server does not pipeline"));
        client.uidl([&](bool ok2, const QStringList&) {
            if (!ok2)
                return fail(QStringLiteral("UIDL"));
            walk.start();
        });
    });
    loop.exec();
    s.messages = walk.tops();
    s.whole = walk.retrs();
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int messages = argc > 1 ? std::atoi(argv[1]) : 40000;
    const int contacts = argc > 2 ? std::atoi(argv[2]) : 1000000;
    const int lists = argc > 3 ? std::max(1, std::atoi(argv[3])) : 50;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;

    QTemporaryDir tmp;
    const QString folder = tmp.path();
    Schema::createFreshFolder(folder);
    ServerPath = folder;
    const QString base = folder + QStringLiteral("/base.db");
    const double fill = BenchMeasure::ms([&]() {
        auto db = vdb::Database::open(Store::listDbPath(folder));
        vdb::Transaction tx(*db);
        for (int l = 1; l <= lists; ++l) {
            db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES (?, ?)"),
                {QStringLiteral("List %1").arg(l), QStringLiteral("L%1").arg(l)});
            db->exec(QStringLiteral("INSERT INTO pop3 (listID, address, timeout, save) VALUES (?, ?, 30, 1)"),
                {db->lastInsertId(), listAddress(l)});
        }
        auto ins = db->prepare(
            QStringLiteral("INSERT INTO addresses (email, name, listID, active, enabled, subscrdate)"
                           " VALUES (?, ?, ?, 1, 1, '2025-06-01 10:00:00')"));
        for (int n = 0; n < contacts; ++n) {
            ins.reset();
            ins.bind(1, QStringLiteral("user%1@example.com").arg(n));
            ins.bind(2, QStringLiteral("User %1").arg(n));
            ins.bind(3, n % lists + 1);
            ins.exec();
        }
        tx.commit();
    });
    QFile::copy(Store::listDbPath(folder), base);

    DovecotServer server;
    if (!server.start()) {
        std::fprintf(stderr, "dovecot: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    qint64 wantSubscriptions = 0, wantWhole = 0;
    QSet<QByteArray> leavers;  // a contact that asks twice leaves once
    for (int i = 0; i < messages; ++i) {
        int kind = 0;
        const QByteArray m = makeMessage(i, lists, contacts, &kind);
        if (!server.addMessage(m)) {
            std::fprintf(stderr, "cannot deliver message %d\n", i);
            return 1;
        }
        wantSubscriptions += kind == 1;
        if (kind == 2) {
            leavers.insert(m.left(m.indexOf("\r\n")));
        }
        wantWhole += kind != 0;
    }
    const qint64 wantCancellations = leavers.size();
    std::printf(
        "%d contacts in %d lists (filled in %.0f ms); mailbox: %d messages (%lld subscribe, %lld unsubscribe,"
        " %lld no request)\n",
        contacts, lists, fill, messages, static_cast<long long>(wantSubscriptions),
        static_cast<long long>(wantCancellations), static_cast<long long>(messages - wantWhole));

    {
        auto db = vdb::Database::open(base);
        const char* lookups[] = {
            "SELECT 1 FROM oldmessages WHERE uniqueID = ? COLLATE NOCASE LIMIT 1",
            "SELECT 1 FROM oldmessages WHERE messageID = ? COLLATE NOCASE LIMIT 1",
            "SELECT listID FROM pop3 WHERE address = ? COLLATE NOCASE ORDER BY rowid",
            "SELECT COUNT(*), COALESCE(SUM(active <> 0), 0) FROM addresses WHERE listID = ? AND email = ? "
            "COLLATE NOCASE",
        };
        for (const char* sql : lookups) {
            auto st = db->prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + QLatin1String(sql));
            QStringList plan;
            while (st.next()) {
                plan << st.text(st.columnCount() - 1);
            }
            std::printf("plan of %s\n    %s\n", sql, qPrintable(plan.join(QStringLiteral("; "))));
        }
    }

    const QString work = Store::listDbPath(folder);
    const auto fresh = [&]() {
        QFile::remove(work);
        QFile::copy(base, work);
        return vdb::Database::open(work);
    };
    const auto checkDownload = [&](const Side& s) {
        if (!s.error.isEmpty() || s.messages != messages || s.whole != wantWhole
            || s.subscriptions != wantSubscriptions || s.cancellations != wantCancellations) {
            std::fprintf(stderr,
                "download: %lld messages, %lld whole, %lld subscriptions, %lld cancellations (expected %d, "
                "%lld, %lld,"
                " %lld) %s\n",
                static_cast<long long>(s.messages), static_cast<long long>(s.whole),
                static_cast<long long>(s.subscriptions), static_cast<long long>(s.cancellations), messages,
                static_cast<long long>(wantWhole), static_cast<long long>(wantSubscriptions),
                static_cast<long long>(wantCancellations), qPrintable(s.error));
            return false;
        }
        return true;
    };
    const auto checkRaw = [&](const Side& s) {
        if (!s.error.isEmpty() || s.messages != messages || s.whole != wantWhole) {
            std::fprintf(stderr, "raw: %lld messages, %lld whole (expected %d, %lld) %s\n",
                static_cast<long long>(s.messages), static_cast<long long>(s.whole), messages,
                static_cast<long long>(wantWhole), qPrintable(s.error));
            return false;
        }
        return true;
    };

    // Warm-up: each side reads the whole mailbox once (Dovecot builds its index here).
    if (!checkRaw(runRaw(server.port()))) {
        return 1;
    }
    {
        auto db = fresh();
        if (!checkDownload(runDownload(*db, server.port()))) {
            return 1;
        }
    }

    std::vector<double> ratios, cpuRatios;
    for (int round = 0; round < rounds; ++round) {
        Side ours, raw;
        auto db = fresh();
        if (round % 2 == 0) {
            ours = runDownload(*db, server.port());
            raw = runRaw(server.port());
        } else {
            raw = runRaw(server.port());
            ours = runDownload(*db, server.port());
        }
        if (!checkDownload(ours) || !checkRaw(raw)) {
            return 1;
        }
        ratios.push_back(ours.seconds / raw.seconds);
        cpuRatios.push_back(ours.cpuSeconds / std::max(raw.cpuSeconds, 1e-6));
        std::printf("round %d (%s first): download %.3f ms per message (%.2f s, CPU %.0f us a message),"
                    " raw download %.3f ms per message (%.2f s, CPU %.0f us a message), ratio %.2f\n",
            round + 1, round % 2 == 0 ? "download" : "raw", 1000.0 * ours.seconds / messages, ours.seconds,
            1e6 * ours.cpuSeconds / messages, 1000.0 * raw.seconds / messages, raw.seconds,
            1e6 * raw.cpuSeconds / messages, ratios.back());
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(cpuRatios.begin(), cpuRatios.end());
    std::printf("download / raw download CPU of this process, median of %d rounds: %.2f\n", rounds,
        cpuRatios[cpuRatios.size() / 2]);
    std::printf("download / raw download time, median of %d rounds: %.2f (target <= 1.2)\n", rounds,
        ratios[ratios.size() / 2]);
    return 0;
}
