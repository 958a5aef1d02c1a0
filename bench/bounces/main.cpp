// Speed of the bounce classification, side by side in one run with the floor it cannot go below:
//
// 1. N report messages (the committed delivery reports, each copy with its failed recipient
//    replaced by an address of its own) classified the way the bounce download does it: the
//    message views built from the bytes, then the detector chain with the fourteen built-in
//    layouts and 50 user formats that do not fit (so every one of them is tried on the reports
//    the delivery-status parsing cannot read), level 3. The floor: the same bytes parsed by GMime
//    alone (g_mime_parser_construct_message), nothing else. Both sides warmed up, best of three
//    rounds, the order alternating; both sides' counts are checked (every message parsed, every
//    report's recipient found). The cache rows are timed apart: ProcessMessage with the rows
//    written in one transaction per 500 messages, as a worker may batch them.
// 2. One body with no match against "*a*b*c*@*d*" at 0.5 MB and at 5 MB (body matching, the
//    user formats' mode): the time must grow linearly.
//
//   bench_bounces [messages=5000]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gmime/gmime.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BounceClassifier.h"
#include "BounceFormats.h"
#include "Database.h"
#include "GMimeLibrary.h"
#include "MessageView.h"
#include "Schema.h"

namespace {

struct Source
{
    const char* file;
    const char* recipient;  // replaced in every copy
};

const Source kSources[] = {
    {"postfix-dsn.eml", "missing.user@example.org"},
    {"exim-dsn.eml", "gone@example.com"},
    {"exim-bounce.eml", "nobody@example.com"},
    {"mixed-dsn.eml", "Second.Failed@Example.ORG"},
};

std::vector<QByteArray> makeMessages(int n)
{
    std::vector<QByteArray> base;
    for (const Source& s : kSources) {
        QFile f(QStringLiteral(VELMORA_BENCH_FIXTURES "/") + QLatin1String(s.file));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "missing fixture %s\n", s.file);
            std::exit(2);
        }
        base.push_back(f.readAll());
    }
    std::vector<QByteArray> out;
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const size_t k = size_t(i) % base.size();
        QByteArray m = base[k];
        m.replace(kSources[k].recipient, QByteArray("member") + QByteArray::number(i) + "@example.org");
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<BounceFormats::BounceFormat> userFormats()
{
    std::vector<BounceFormats::BounceFormat> out;
    for (int i = 0; i < 50; ++i) {
        BounceFormats::BounceFormat f;
        f.id = i + 1;
        f.hard = (i % 2) == 0;
        f.subject = QStringLiteral("*notice %1*,*report %1*").arg(i);
        f.headername1 = QStringLiteral("X-Report-%1").arg(i);
        f.headercontent1 = QStringLiteral("*failed*");
        f.body = QStringLiteral("*no such mailbox %1*,unknown account %1").arg(i);
        f.exclude = QStringLiteral("postmaster@*");
        out.push_back(f);
    }
    return out;
}

double parseOnly(const std::vector<QByteArray>& msgs, qint64& parsed)
{
    parsed = 0;
    QElapsedTimer t;
    t.start();
    for (const QByteArray& raw : msgs) {
        GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.constData(), size_t(raw.size()));
        GMimeParser* parser = g_mime_parser_new_with_stream(stream);
        GMimeMessage* m = g_mime_parser_construct_message(parser, nullptr);
        if (m != nullptr) {
            ++parsed;
            g_object_unref(m);
        }
        g_object_unref(parser);
        g_object_unref(stream);
    }
    return double(t.nsecsElapsed()) / 1e9;
}

double classifyAll(const std::vector<QByteArray>& msgs,
    const std::vector<BounceFormats::BounceFormat>& formats, qint64& parsed, qint64& found)
{
    parsed = 0;
    found = 0;
    QElapsedTimer t;
    t.start();
    for (const QByteArray& raw : msgs) {
        const MessageView v(raw);
        parsed += v.isValid() ? 1 : 0;
        const BounceClassifier::Result r = BounceClassifier::classify(v, 3, formats);
        found += r.addresses.startsWith(QLatin1String("member"), Qt::CaseInsensitive) ? 1 : 0;
    }
    return double(t.nsecsElapsed()) / 1e9;
}

double matchSeconds(const QString& body, int repeats, const QString& pattern = QStringLiteral("*a*b*c*@*d*"))
{
    int score = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < repeats; ++i) {
        score += BounceFormats::MatchLike(body, pattern, 1);
    }
    const double s = double(t.nsecsElapsed()) / 1e9 / repeats;
    if (score != -1000 * repeats) {
        std::fprintf(stderr, "the body matched unexpectedly\n");
        std::exit(2);
    }
    return s;
}

// The floor of a body match: one case-insensitive search of the whole body for a text it does
// not hold, the least a match that finds nothing must do. Its growth from 0.5 MB to 5 MB is the
// machine's own (the smaller body stays in a core's cache, the larger one does not).
double floorSeconds(const QString& body, int repeats)
{
    qsizetype found = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < repeats; ++i) {
        found += body.indexOf(QLatin1String("*a*b*c*@*d*"), 0, Qt::CaseInsensitive) >= 0;
    }
    const double s = double(t.nsecsElapsed()) / 1e9 / repeats;
    if (found != 0) {
        std::fprintf(stderr, "the floor found the text unexpectedly\n");
        std::exit(2);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    GMimeLibrary::ensureInitialised();
    const std::vector<QByteArray> msgs = makeMessages(n);
    const std::vector<BounceFormats::BounceFormat> formats = userFormats();

    qint64 parsedA = 0, parsedB = 0, found = 0;
    parseOnly(msgs, parsedA);  // warm-up of both sides
    classifyAll(msgs, formats, parsedB, found);
    double bestFloor = 1e9, bestOurs = 1e9;
    for (int round = 0; round < 3; ++round) {
        double a = 0, b = 0;
        if (round % 2 == 0) {
            a = parseOnly(msgs, parsedA);
            b = classifyAll(msgs, formats, parsedB, found);
        } else {
            b = classifyAll(msgs, formats, parsedB, found);
            a = parseOnly(msgs, parsedA);
        }
        bestFloor = std::min(bestFloor, a);
        bestOurs = std::min(bestOurs, b);
    }
    if (parsedA != n || parsedB != n || found != n) {
        std::fprintf(stderr,
            "counts differ: %d messages, GMime parsed %lld, views %lld, recipients found %lld\n", n,
            static_cast<long long>(parsedA), static_cast<long long>(parsedB), static_cast<long long>(found));
        return 1;
    }

    // The cache rows: ProcessMessage on a real list.db, 500 messages per transaction.
    QTemporaryDir dir;
    auto db = vdb::Database::open(dir.filePath(QStringLiteral("list.db")), QString(), vdb::OpenMode::Create);
    Schema::createListDb(*db);
    BounceClassifier classifier(*db, formats);
    QElapsedTimer t;
    t.start();
    qint64 recorded = 0;
    for (int i = 0; i < n;) {
        vdb::Transaction tx(*db, vdb::Transaction::Kind::Immediate);
        for (int k = 0; k < 500 && i < n; ++k, ++i) {
            const MessageView v(msgs[size_t(i)]);
            recorded += classifier.ProcessMessage(v, QStringLiteral("UID%1").arg(i), 3, 1).recorded ? 1 : 0;
        }
        tx.commit();
    }
    const double withCache = double(t.nsecsElapsed()) / 1e9;
    const qint64 rows = db->scalar(QStringLiteral("SELECT COUNT(*) FROM bounce_messages")).toLongLong();
    if (recorded != n || rows != n) {
        std::fprintf(stderr, "cache rows: %lld recorded, %lld in the table, %d expected\n",
            static_cast<long long>(recorded), static_cast<long long>(rows), n);
        return 1;
    }

    // Look-ups in a cache of 1,000,000 rows over 10 lists (the rows of every list share the table).
    {
        vdb::Transaction tx(*db, vdb::Transaction::Kind::Immediate);
        vdb::Statement ins = db->prepare(
            QStringLiteral("INSERT INTO bounce_messages (messageID, uniqueID, listID) VALUES (?, ?, ?)"));
        for (int i = rows; i < 1000000; ++i) {
            ins.bind(1, QStringLiteral("msg%1@mx.example.net").arg(i));
            ins.bind(2, QStringLiteral("UIDL%1").arg(i));
            ins.bind(3, qint64(i % 10));
            ins.exec();
        }
        tx.commit();
    }
    const qint64 cached = db->scalar(QStringLiteral("SELECT COUNT(*) FROM bounce_messages")).toLongLong();
    int known = 0;
    const int lookups = 20000;
    for (int i = 0; i < 1000; ++i) {  // warm-up
        known +=
            classifier.IsNewMessage(QString(), QStringLiteral("UIDL%1").arg(100000 + i), (100000 + i) % 10)
            ? 0
            : 1;
    }
    known = 0;
    t.restart();
    for (int i = 0; i < lookups; ++i) {
        const int k = 5000 + (i * 48611) % 990000;
        // Half of them known (found by UID), half new (both look-ups run).
        if (i % 2 == 0) {
            known += classifier.IsNewMessage(QStringLiteral("msg%1@mx.example.net").arg(k),
                         QStringLiteral("UIDL%1").arg(k), k % 10)
                ? 0
                : 1;
        } else {
            known += classifier.IsNewMessage(QStringLiteral("new%1@mx.example.net").arg(k),
                         QStringLiteral("NEW%1").arg(k), k % 10)
                ? 0
                : 1;
        }
    }
    const double perLookupMs = double(t.nsecsElapsed()) / 1e6 / lookups;
    if (cached != 1000000 || known != lookups / 2) {
        std::fprintf(stderr, "cache look-ups: %lld rows, %d of %d known, %d expected\n",
            static_cast<long long>(cached), known, lookups, lookups / 2);
        return 1;
    }

    // A large body that never matches.
    QString small;
    const QString chunk = QStringLiteral("a b c the quick brown fox jumps over the lazy cat. ");
    while (small.size() < 512 * 1024) {
        small += chunk;
    }
    QString large;
    while (large.size() < 5 * 1024 * 1024) {
        large += chunk;
    }
    matchSeconds(small, 1);
    matchSeconds(large, 1);
    floorSeconds(small, 1);
    floorSeconds(large, 1);
    // Both sizes of both sides, best of three rounds in alternating order.
    double tSmall = 1e9, tLarge = 1e9, fSmall = 1e9, fLarge = 1e9;
    for (int round = 0; round < 3; ++round) {
        if (round % 2 == 0) {
            tSmall = std::min(tSmall, matchSeconds(small, 20));
            tLarge = std::min(tLarge, matchSeconds(large, 5));
            fSmall = std::min(fSmall, floorSeconds(small, 20));
            fLarge = std::min(fLarge, floorSeconds(large, 5));
        } else {
            fSmall = std::min(fSmall, floorSeconds(small, 20));
            fLarge = std::min(fLarge, floorSeconds(large, 5));
            tSmall = std::min(tSmall, matchSeconds(small, 20));
            tLarge = std::min(tLarge, matchSeconds(large, 5));
        }
    }
    // The same sizes where every plain piece occurs, so the wildcard matcher itself walks the body:
    // one "@" in the middle, and a last piece "d#" that the body never ends with.
    small.insert(small.size() / 2, QLatin1Char('@'));
    large.insert(large.size() / 2, QLatin1Char('@'));
    const QString hard = QStringLiteral("*a*b*c*@*d#");
    matchSeconds(small, 1, hard);
    const double mSmall = matchSeconds(small, 10, hard);
    const double mLarge = matchSeconds(large, 3, hard);

    std::printf("messages: %d (counts checked: parsed %lld / %lld, recipients found %lld, cache rows %lld)\n",
        n, static_cast<long long>(parsedA), static_cast<long long>(parsedB), static_cast<long long>(found),
        static_cast<long long>(rows));
    std::printf("GMime parse only:             %8.3f s  %9.0f messages/s\n", bestFloor, n / bestFloor);
    std::printf("views + classification:       %8.3f s  %9.0f messages/s\n", bestOurs, n / bestOurs);
    std::printf("ProcessMessage + cache rows:  %8.3f s  %9.0f messages/s (one pass, 500 per transaction)\n",
        withCache, n / withCache);
    std::printf(
        "IsNewMessage, 1,000,000 cached rows: %.4f ms per message (half known, half new; target < 1 ms)\n",
        perLookupMs);
    std::printf(
        "no-match body, *a*b*c*@*d*:   0.5 MB %.4f s, 5 MB %.4f s, 5 MB / 0.5 MB = %.2f (target <= 12)\n",
        tSmall, tLarge, tLarge / tSmall);
    std::printf("floor, one search of the body: 0.5 MB %.4f s, 5 MB %.4f s, 5 MB / 0.5 MB = %.2f\n", fSmall,
        fLarge, fLarge / fSmall);
    std::printf(
        "no-match growth against the floor's growth: %.2f (1.00: the match grows as reading the body does)\n",
        (tLarge / tSmall) / (fLarge / fSmall));
    std::printf("matcher walk, *a*b*c*@*d#:     0.5 MB %.4f s, 5 MB %.4f s, 5 MB / 0.5 MB = %.2f\n", mSmall,
        mLarge, mLarge / mSmall);
    std::printf("classification / parse-only ratio: %.2f (target <= 3)\n", bestOurs / bestFloor);
    return 0;
}
