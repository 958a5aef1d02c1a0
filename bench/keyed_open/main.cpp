// Keyed opens of list.db: what a connection costs with SQLCipher's key derivation, with the key
// derived once per run and reused, and without a key; and how many connections to list.db the
// program opens while it starts (counted with strace on the real program), which turns the
// per-open times into the list.db share of a start-up with and without a key.
//
//     bench_keyed_open [rounds] [folder]     (default 20 rounds in a temporary folder)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Database.h"
#include "KeyCache.h"
#include "Schema.h"

namespace {

const QString kPassword = QStringLiteral("bench7key");

double medianMs(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// One open as the program does it: the connection and its first read.
double timedOpen(const QString& path, const QString& key)
{
    QElapsedTimer t;
    t.start();
    auto db = vdb::Database::open(path, key);
    const qint64 n = db->scalar(QStringLiteral("SELECT count(*) FROM fieldnames")).toLongLong();
    const double ms = t.nsecsElapsed() / 1e6;
    if (n != 1) {
        std::fprintf(stderr, "unexpected fieldnames rows: %lld\n", static_cast<long long>(n));
        std::exit(1);
    }
    return ms;
}

// The connections the real program opens to list.db from its start to its main window (and its
// end), counted as read-write opens of the file in an strace log of a plain start.
int connectionsAtStartUp(const QString& root)
{
    const QString program = QStringLiteral(VELMORA_BINARY_DIR "/bin/velmora2");
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty() || !QFile::exists(program)) {
        return -1;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* d : {"home", "config", "run", "data", "cache"}) {
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(d));
    }
    QFile::setPermissions(root + QStringLiteral("/run"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu --no-sandbox"));
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        // Nobody reads its output: a full pipe would stop the program.
        p.setStandardInputFile(QProcess::nullDevice());
        p.setStandardOutputFile(root + QStringLiteral("/output.txt"), QIODevice::Append);
        p.setStandardErrorFile(root + QStringLiteral("/output.txt"), QIODevice::Append);
        p.start(args.first(), args.mid(1));
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished(5000);
            std::fprintf(stderr, "%s did not end in time\n", qPrintable(args.first()));
            return false;
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            std::fprintf(stderr, "%s ended with %d (see %s/output.txt)\n", qPrintable(args.first()),
                p.exitCode(), qPrintable(root));
            return false;
        }
        return true;
    };
    // The first start makes the data folder; the second is an ordinary start.
    if (!run({program, QStringLiteral("--quit-after"), QStringLiteral("8000")})) {
        return -1;
    }
    const QString log = root + QStringLiteral("/strace.log");
    if (!run({strace, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"),
            QStringLiteral("trace=openat"), QStringLiteral("-o"), log, program,
            QStringLiteral("--quit-after"), QStringLiteral("8000")})) {
        return -1;
    }
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    static const QRegularExpression open(QStringLiteral("/data/list\\.db\", O_RDWR"));
    int n = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (open.match(QString::fromUtf8(line)).hasMatch()) {
            ++n;
        }
    }
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, QString::fromLocal8Bit(argv[1]).toInt()) : 20;
    QTemporaryDir tmp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tmp.path();
    const QString plain = folder + QStringLiteral("/plain");
    const QString keyed = folder + QStringLiteral("/keyed");
    Schema::createFreshFolder(plain);
    Schema::createFreshFolder(keyed);
    const QString plainDb = plain + QStringLiteral("/data/list.db");
    const QString keyedDb = keyed + QStringLiteral("/data/list.db");
    vdb::Password::encrypt(keyedDb, kPassword);

    // Warm-up: the files in the page cache, the libraries loaded.
    for (int i = 0; i < 3; ++i) {
        timedOpen(plainDb, QString());
        vdb::KeyCache::clear();
        timedOpen(keyedDb, kPassword);
    }

    // The same open, in alternating order: plain; keyed with the key derived anew (the first open
    // of a run); keyed with the key already derived in this run.
    std::vector<double> plainMs, firstMs, laterMs;
    for (int r = 0; r < rounds; ++r) {
        plainMs.push_back(timedOpen(plainDb, QString()));
        vdb::KeyCache::clear();
        firstMs.push_back(timedOpen(keyedDb, kPassword));
        laterMs.push_back(timedOpen(keyedDb, kPassword));
    }
    // Every connection deriving the key itself, as SQLCipher does when it is handed the password.
    vdb::KeyCache::clear();
    vdb::KeyCache::disable();
    std::vector<double> engineMs;
    for (int r = 0; r < rounds; ++r) {
        engineMs.push_back(timedOpen(keyedDb, kPassword));
    }
    vdb::KeyCache::clear();

    const int n = connectionsAtStartUp(folder + QStringLiteral("/program"));
    const double p = medianMs(plainMs), first = medianMs(firstMs), later = medianMs(laterMs),
                 engine = medianMs(engineMs);
    std::printf("rounds: %d (medians)\n", rounds);
    std::printf("open without a key:                    %8.2f ms\n", p);
    std::printf("keyed open, every connection derives:  %8.2f ms\n", engine);
    std::printf("keyed open, first of the run (derive): %8.2f ms\n", first);
    std::printf("keyed open, key derived earlier:       %8.2f ms\n", later);
    if (n <= 0) {
        std::printf("connections to list.db per start-up: not measured (strace or velmora2 missing, or the "
                    "run failed)\n");
        return 0;
    }
    std::printf("connections to list.db per start-up (strace, real program): %d\n", n);

    // The start-up's n connections, one after the other, as the program opens them: without a key,
    // keyed as this program does it (the cache empty at the start), and keyed with every connection
    // deriving; the same file, the same first read each time.
    auto series = [&](const QString& path, const QString& key, bool engineDerives, int* derivations) {
        std::vector<double> totals;
        for (int r = 0; r < rounds; ++r) {
            vdb::KeyCache::clear();
            if (engineDerives) {
                vdb::KeyCache::disable();
            }
            double total = 0;
            for (int i = 0; i < n; ++i) {
                total += timedOpen(path, key);
            }
            totals.push_back(total);
            if (derivations) {
                *derivations = vdb::KeyCache::derivations();
            }
        }
        vdb::KeyCache::clear();
        return medianMs(totals);
    };
    int ourDerivations = -1;
    const double plainStart = series(plainDb, QString(), false, nullptr);
    const double ourStart = series(keyedDb, kPassword, false, &ourDerivations);
    const double engineStart = series(keyedDb, kPassword, true, nullptr);
    std::printf(
        "%d opens of list.db: without a key %.2f ms; keyed, every connection deriving %.2f ms; keyed as the "
        "program does it %.2f ms (%d derivation%s)\n",
        n, plainStart, engineStart, ourStart, ourDerivations, ourDerivations == 1 ? "" : "s");
    std::printf(
        "keyed/unkeyed time of the start-up's list.db opens: %.2f (every connection deriving: %.2f)\n",
        ourStart / plainStart, engineStart / plainStart);
    return 0;
}
