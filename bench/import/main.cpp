// The CSV import into a list that already holds contacts, against plain SQL doing the same work.
//
//   bench_import [sizes] [folder]      (defaults: 100000,1000000 lines; a temporary folder)
//
// For each size a child process of its own (so that its peak memory is its own) writes a CSV file
// of that many lines of 15 fields (one address in ten already in the list, one existing contact in
// four unsubscribed), copies a list.db holding 100,000 contacts twice, and then, both sides warmed
// up on a copy first, three rounds on fresh copies, the side that goes first alternating:
//   import: ImportRun over CsvEntrySource, duplicates left out, re-subscribing on, batches of 1,000;
//   plain:  the same file read line by line and cut at the separator, then per line the same
//           look-up (COUNT), the same INSERT of the same 17 columns and the same re-subscribing
//           UPDATE through one prepared statement each, 1,000 lines a transaction.
// Both sides' contact counts and change counts are checked against each other. It prints rows/s,
// the import/plain time ratio, the peak RSS and the longest gap between two progress reports of
// the import (the interface stall); the medians of the rounds count, and the ratios come last.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "CsvEntrySource.h"
#include "Database.h"
#include "ImportRun.h"
#include "Schema.h"

namespace {

constexpr int kExisting = 100000;

qint64 peakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

void makeBase(const QString& path)
{
    Schema::createFile(path, Schema::Kind::List);
    auto db = vdb::Database::open(path);
    db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('big', 'B')"));
    vdb::Transaction tx(*db);
    vdb::Statement st = db->prepare(
        QStringLiteral("INSERT INTO addresses (listID, email, name, active) VALUES (1, ?, ?, ?)"));
    for (int i = 0; i < kExisting; ++i) {
        st.bind(1, QStringLiteral("person%1@example.com").arg(i * 10));
        st.bind(2, QStringLiteral("Existing %1").arg(i));
        st.bind(3, i % 4 == 0 ? 0 : 1);
        st.exec();
    }
    tx.commit();
}

void makeCsv(const QString& path, qint64 lines)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
    QByteArray chunk;
    for (qint64 i = 0; i < lines; ++i) {
        // person<k*10> exists for k < 100,000: one line in ten (those ending in 0) names an existing contact
        // while i < 1,000,000.
        chunk += "person" + QByteArray::number(i) + "@example.com;Name " + QByteArray::number(i);
        for (int k = 1; k <= 13; ++k) {
            chunk += ";info" + QByteArray::number(k) + "-" + QByteArray::number(i % 997);
        }
        chunk += "\r\n";
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    }
    f.write(chunk);
}

QString pattern()
{
    QString p = QStringLiteral("email=1;name=2");
    for (int k = 1; k <= 13; ++k) {
        p += QStringLiteral(";info%1=%2").arg(k).arg(k + 2);
    }
    return p;
}

struct Outcome
{
    double seconds = 0;
    qint64 changes = 0;
    qint64 contacts = 0;
    qint64 stallMs = 0;
};

Outcome viaImport(const QString& db, const QString& csv)
{
    auto conn = vdb::Database::open(db);
    ContactImport::ContactApplier::Settings s;
    s.listId = 1;
    s.noDuplicates = true;
    s.resubscribe = true;
    ContactImport::ImportRun run(*conn, s,
        std::make_unique<ContactImport::CsvEntrySource>(csv, QLatin1Char(';'), pattern(), 15, false));
    QElapsedTimer t;
    qint64 stall = 0;
    QElapsedTimer since;
    QObject::connect(
        &run, &ContactImport::ImportRun::progress, [&] { stall = std::max(stall, since.restart()); });
    QEventLoop loop;
    QObject::connect(&run, &ContactImport::ImportRun::finished, &loop, &QEventLoop::quit);
    t.start();
    since.start();
    run.start();
    loop.exec();
    Outcome o;
    o.seconds = t.elapsed() / 1000.0;
    o.changes = run.result();
    o.stallMs = stall;
    o.contacts = conn->scalar(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = 1")).toLongLong();
    return o;
}

Outcome viaPlain(const QString& db, const QString& csv)
{
    auto conn = vdb::Database::open(db);
    QElapsedTimer t;
    t.start();
    QFile f(csv);
    f.open(QIODevice::ReadOnly);
    vdb::Statement look =
        conn->prepare(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ? AND email = ?"));
    QString cols = QStringLiteral("listID, active, email, subscrdate, name");
    QString marks = QStringLiteral("?, ?, ?, ?, ?");
    for (int k = 1; k <= 13; ++k) {
        cols += QStringLiteral(", info%1").arg(k);
        marks += QStringLiteral(", ?");
    }
    vdb::Statement insert = conn->prepare(QStringLiteral("INSERT INTO addresses (") + cols
        + QStringLiteral(") VALUES (") + marks + QLatin1Char(')'));
    vdb::Statement wake =
        conn->prepare(QStringLiteral("UPDATE addresses SET active = 1, subscrdate = ? WHERE listID = ? AND "
                                     "email = ? AND active = 0 AND ID <> ?"));
    Outcome o;
    qint64 inBatch = 0;
    conn->exec(QStringLiteral("BEGIN"));
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const QList<QByteArray> fields = line.split(';');
        const QString email = QString::fromUtf8(fields.at(0)).trimmed().toLower();
        look.bind(1, 1).bind(2, email);
        const bool present = look.next() && look.integer(0) > 0;
        look.reset();
        qint64 added = 0;
        if (!present) {
            insert.bind(1, 1).bind(2, 1).bind(3, email).bind(4, QVariant(QDateTime::currentDateTime()));
            insert.bind(5, QString::fromUtf8(fields.value(1)));
            for (int k = 1; k <= 13; ++k) {
                insert.bind(5 + k, QString::fromUtf8(fields.value(k + 1)));
            }
            insert.exec();
            added = conn->lastInsertId();
            ++o.changes;
        }
        wake.bind(1, QVariant(QDateTime::currentDateTime())).bind(2, 1).bind(3, email).bind(4, added);
        o.changes += wake.exec();
        if (++inBatch >= 1000) {
            conn->exec(QStringLiteral("COMMIT"));
            conn->exec(QStringLiteral("BEGIN"));
            inBatch = 0;
        }
    }
    conn->exec(QStringLiteral("COMMIT"));
    o.seconds = t.elapsed() / 1000.0;
    o.contacts = conn->scalar(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = 1")).toLongLong();
    return o;
}

bool copy(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

// One size, in this process: prints "RESULT <lines> <import s> <plain s> <peak kB> <stall ms>".
int runOne(qint64 lines, const QString& folder)
{
    const QString base = folder + QStringLiteral("/base.db");
    const QString csv = folder + QStringLiteral("/lines.csv");
    const QString warmCsv = folder + QStringLiteral("/warm.csv");
    makeBase(base);
    makeCsv(csv, lines);
    makeCsv(warmCsv, 20000);
    const QString a = folder + QStringLiteral("/import.db");
    const QString b = folder + QStringLiteral("/plain.db");
    // Warm-up of both sides on copies (file cache, code paths).
    copy(base, a);
    copy(base, b);
    viaImport(a, warmCsv);
    viaPlain(b, warmCsv);
    // Three rounds on fresh copies, the side that goes first alternating; the median of each side.
    constexpr int kRounds = 3;
    std::vector<double> impSeconds, plainSeconds;
    Outcome imp, plain;
    for (int round = 0; round < kRounds; ++round) {
        copy(base, a);
        copy(base, b);
        Outcome i, p;
        if (round % 2 == 0) {
            p = viaPlain(b, csv);
            i = viaImport(a, csv);
        } else {
            i = viaImport(a, csv);
            p = viaPlain(b, csv);
        }
        if (i.contacts != p.contacts || i.changes != p.changes) {
            std::printf("MISMATCH in round %d: contacts %lld/%lld changes %lld/%lld\n", round + 1,
                (long long)i.contacts, (long long)p.contacts, (long long)i.changes, (long long)p.changes);
            return 1;
        }
        std::printf("  %lld lines, round %d (%s first): import %.2f s, plain SQL %.2f s\n", (long long)lines,
            round + 1, round % 2 == 0 ? "plain" : "import", i.seconds, p.seconds);
        impSeconds.push_back(i.seconds);
        plainSeconds.push_back(p.seconds);
        const qint64 stall = std::max(imp.stallMs, i.stallMs);
        imp = i;
        imp.stallMs = stall;
        plain = p;
    }
    std::sort(impSeconds.begin(), impSeconds.end());
    std::sort(plainSeconds.begin(), plainSeconds.end());
    imp.seconds = impSeconds[kRounds / 2];
    plain.seconds = plainSeconds[kRounds / 2];
    std::printf("  %lld lines (medians of %d rounds; the longest stall of all rounds): import %.2f s (%.0f "
                "rows/s), plain SQL"
                " %.2f s (%.0f rows/s), %lld contacts, %lld changes, longest stall %lld ms\n",
        (long long)lines, kRounds, imp.seconds, lines / imp.seconds, plain.seconds, lines / plain.seconds,
        (long long)imp.contacts, (long long)imp.changes, (long long)imp.stallMs);
    std::printf("RESULT %lld %.3f %.3f %lld %lld\n", (long long)lines, imp.seconds, plain.seconds,
        (long long)peakRssKb(), (long long)imp.stallMs);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args.at(1) == QLatin1String("--one")) {
        return runOne(args.at(2).toLongLong(), args.at(3));
    }
    QStringList sizes = {QStringLiteral("100000"), QStringLiteral("1000000")};
    if (args.size() > 1) {
        sizes = args.at(1).split(QLatin1Char(','));
    }
    QTemporaryDir tmp;
    const QString root = args.size() > 2 ? args.at(2) : tmp.path();
    std::printf(
        "bench_import: CSV of 15 fields into a list of %d contacts, duplicates left out, re-subscribing on\n",
        kExisting);
    struct Row
    {
        qint64 lines;
        double imp, plain;
        qint64 rss, stall;
    };
    std::vector<Row> rows;
    for (const QString& size : sizes) {
        const QString folder = root + QStringLiteral("/n") + size;
        QDir().mkpath(folder);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--one"), size, folder});
        child.waitForFinished(-1);
        const QByteArray out = child.readAllStandardOutput();
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith("RESULT ")) {
                const QList<QByteArray> f = line.split(' ');
                rows.push_back({f.at(1).toLongLong(), f.at(2).toDouble(), f.at(3).toDouble(),
                    f.at(4).toLongLong(), f.at(5).toLongLong()});
            } else if (!line.isEmpty()) {
                std::printf("%s\n", line.constData());
            }
        }
        if (child.exitCode() != 0) {
            std::printf("size %s failed\n", qPrintable(size));
            return 1;
        }
        QDir(folder).removeRecursively();
    }
    for (const Row& r : rows) {
        std::printf("%lld lines: peak RSS %lld kB, longest stall %lld ms, import/plain time ratio %.2f "
                    "(target <= 1.5)\n",
            (long long)r.lines, (long long)r.rss, (long long)r.stall, r.imp / r.plain);
    }
    if (rows.size() >= 2) {
        std::printf("peak RSS ratio %lld/%lld lines: %.2f (target <= 1.3)\n", (long long)rows.back().lines,
            (long long)rows.front().lines, double(rows.back().rss) / double(rows.front().rss));
    }
    return 0;
}
