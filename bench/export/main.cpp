// The contact export on a large list: the export job as the wizard runs it (slices from the event
// loop, progress, checked writes through QSaveFile) against the floor, one prepared SELECT of the
// same columns stepped through SQLite, each row put in the file's form by the plain formatting
// function and the rows written to a plain file (the same bytes as ours, compared); the sqlcipher
// shell's ".mode csv" export of the same query is printed beside them for information (it starts
// a process and quotes only the values that need it, so its file is not ours). Each size runs in
// a child process of its own, so its peak RSS is its own; the longest stall of the event loop
// while the job runs is measured by a 1 ms timer.
//
// Every side's time runs to its file made durable (fsync), as the export makes its own before it
// replaces the target. The three sides are warmed up and the one that goes first turns with each
// round.
//
//   bench_export [sizes] [rounds]   (default 100000,1000000 contacts with 18 fields; 3 rounds)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "BenchMeasure.h"
#include "ContactCsvExport.h"
#include "Database.h"
#include "Schema.h"

namespace {

using namespace ContactCsv;

const std::vector<int> kColumns = [] {
    std::vector<int> c;
    for (int i = 0; i < ColumnCount; ++i) {
        c.push_back(i);
    }
    return c;
}();

void fill(const QString& path, int n)
{
    QFile::remove(path);
    Schema::createFile(path, Schema::Kind::List);
    auto db = vdb::Database::open(path);
    db->exec("INSERT INTO lists (name, code) VALUES ('big', 'B')");
    db->exec("INSERT INTO lists (name, code) VALUES ('other', 'O')");
    vdb::Transaction tx(*db);
    QString sql = "INSERT INTO addresses (listID, email, name, subscrdate, notes, active, enabled";
    for (int i = 1; i <= 13; ++i) {
        sql += QString(", info%1").arg(i);
    }
    sql += ") VALUES (?, ?, ?, ?, ?, ?, ?";
    for (int i = 1; i <= 13; ++i) {
        sql += ", ?";
    }
    sql += ")";
    auto st = db->prepare(sql);
    for (int i = 0; i < n; ++i) {
        st.reset();
        // One contact in ten belongs to another list: the query must pick the list's own.
        st.bind(1, i % 10 == 9 ? 2 : 1);
        st.bind(2, QString("contact%1@example%2.com").arg(i).arg(i % 97));
        st.bind(3, QString("Name \"%1\" Surname").arg(i));
        st.bind(4,
            QString("2012-%1-%2 10:%3:07")
                .arg(1 + i % 12, 2, 10, QChar('0'))
                .arg(1 + i % 28, 2, 10, QChar('0'))
                .arg(i % 60, 2, 10, QChar('0')));
        st.bind(5, i % 3 == 0 ? QVariant(QString("note\twith tab %1").arg(i)) : QVariant());
        st.bind(6, i % 4 != 0);
        st.bind(7, true);
        for (int k = 1; k <= 13; ++k) {
            st.bind(7 + k, QString("value %1 of %2").arg(k).arg(i));
        }
        st.exec();
    }
    tx.commit();
}

// Writes all of `bytes` to `fd`; a failed write ends the run, as its figures would not count.
void writeAll(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0) {
            std::perror("bench_export: the floor's write");
            std::exit(1);
        }
        done += n;
    }
}

// The floor: the same SELECT prepared once, the same formatting, the same line ends, 256 kB
// written at a time to a plain file, made durable at the end.
qint64 floorExport(vdb::Database& db, const QString& out)
{
    const int fd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror("bench_export: the floor's file");
        std::exit(1);
    }
    auto st = db.prepare(selectSql(kColumns, Filter::All));
    st.bind(1, 1);
    qint64 rows = 0;
    bool last = false;
    QByteArray buffer;
    buffer.reserve(320 * 1024);
    while (st.next()) {
        if (rows > 0 && last) {
            buffer += "\r\n";
        }
        ++rows;
        last = appendContactLine(buffer, st, kColumns, ';');
        if (buffer.size() >= 256 * 1024) {
            writeAll(fd, buffer);
            buffer.resize(0);
        }
    }
    writeAll(fd, buffer);
    // The export makes its file durable before it replaces the target; so does the floor.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        std::perror("bench_export: the floor's fsync");
        std::exit(1);
    }
    return rows;
}

struct Ours
{
    qint64 rows = 0;
    double ms = 0;
    qint64 stallMs = 0;
};

// The job as the wizard runs it: from the event loop, with a 1 ms timer measuring the longest
// time the loop could not run.
Ours oursExport(vdb::Database& db, const QString& out)
{
    ContactCsvExport::Options o;
    o.path = out;
    o.separator = ';';
    o.columns = kColumns;
    o.listID = 1;
    ContactCsvExport job(db, o);
    Ours r;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        r.stallMs = std::max(r.stallMs, sinceTick.elapsed());
        sinceTick.restart();
    });
    bool done = false;
    QObject::connect(&job, &ContactCsvExport::finished, [&] { done = true; });
    clock.start();
    sinceTick.start();
    probe.start();
    job.start();
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    r.ms = clock.nsecsElapsed() / 1e6;
    r.rows = job.written();
    return r;
}

// The sqlcipher shell's CSV export of the same query, for information.
double shellExport(const QString& db, const QString& out, qint64* rows)
{
    QString sql = "SELECT ";
    QStringList cols;
    for (int c : kColumns) {
        cols << fieldName(c);
    }
    sql += cols.join(", ") + " FROM addresses WHERE listID = 1;";
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start("sqlcipher", {db});
    p.waitForStarted();
    p.write(QString(".mode csv\n.once %1\n%2\n.quit\n").arg(out, sql).toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(600000);
    // Durable like ours: the export's file reaches the disk before it is taken as done.
    {
        QFile done(out);
        if (done.open(QIODevice::ReadWrite)) {
            ::fsync(done.handle());
        }
    }
    const double ms = t.nsecsElapsed() / 1e6;
    QFile f(out);
    f.open(QIODevice::ReadOnly);
    *rows = 0;
    while (!f.atEnd()) {
        f.readLine();
        ++*rows;
    }
    return ms;
}

qint64 lines(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    qint64 n = 0;
    bool any = false;
    while (!f.atEnd()) {
        f.readLine();
        ++n;
        any = true;
    }
    return any ? n : 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One size, in its own process.
int runSize(int n, int rounds, const QString& folder)
{
    const QString dbPath = folder + "/list.db";
    auto db = vdb::Database::open(dbPath);
    const qint64 expected = db->scalar("SELECT COUNT(*) FROM addresses WHERE listID = 1").toLongLong();
    const long rssBefore = BenchMeasure::rssKb();
    const QString a = folder + "/ours.csv";
    const QString b = folder + "/floor.csv";
    const QString c = folder + "/shell.csv";
    // Warm-up of every side.
    floorExport(*db, b);
    const long rssFloor = BenchMeasure::rssKb();
    oursExport(*db, a);
    const long rssOurs = BenchMeasure::rssKb();
    std::printf("  RSS after the floor's warm-up %ld KB, after ours %ld KB\n", rssFloor, rssOurs);
    std::vector<double> oursMs, floorMs, shellMs;
    qint64 stall = 0;
    qint64 oursRows = 0, floorRows = 0, shellRows = 0;
    shellExport(dbPath, c, &shellRows);  // its warm-up
    for (int r = 0; r < rounds; ++r) {
        // The side that goes first turns with each round.
        for (int k = 0; k < 3; ++k) {
            switch ((k + r) % 3) {
            case 0: {
                const Ours o = oursExport(*db, a);
                oursMs.push_back(o.ms);
                oursRows = o.rows;
                stall = std::max(stall, o.stallMs);
                break;
            }
            case 1:
                floorMs.push_back(BenchMeasure::ms([&] { floorRows = floorExport(*db, b); }));
                break;
            default:
                shellMs.push_back(shellExport(dbPath, c, &shellRows));
                break;
            }
        }
    }
    QFile fa(a), fb(b);
    fa.open(QIODevice::ReadOnly);
    fb.open(QIODevice::ReadOnly);
    bool same = fa.size() == fb.size();
    while (same && !fa.atEnd()) {
        same = fa.read(1 << 20) == fb.read(1 << 20);
    }
    const long peak = BenchMeasure::statusKb("VmHWM:");
    const double om = median(oursMs), fm = median(floorMs), sm = median(shellMs);
    std::printf("contacts %d (list %lld)\n", n, expected);
    std::printf("  ours  (export job)      %9.1f ms  %10.0f rows/s  rows %lld  file lines %lld  bytes %lld\n",
        om, oursRows / (om / 1000), oursRows, lines(a), static_cast<long long>(QFileInfo(a).size()));
    std::printf("  floor (prepared SELECT) %9.1f ms  %10.0f rows/s  rows %lld  same bytes as ours: %s\n", fm,
        floorRows / (fm / 1000), floorRows, same ? "yes" : "NO");
    std::printf("  sqlcipher .mode csv     %9.1f ms  %10.0f rows/s  rows %lld  bytes %lld (its process start "
                "and an fsync of"
                " its file included; it quotes only the values that need it)\n",
        sm, shellRows / (sm / 1000), shellRows, static_cast<long long>(QFileInfo(c).size()));
    std::printf("  longest UI stall %lld ms; RSS before %ld KB, peak %ld KB\n", stall, rssBefore, peak);
    std::printf("  ratio ours/sqlcipher %.2f  ours/floor %.2f\n", om / sm, om / fm);
    std::printf("RESULT %d %.3f %.3f %lld %ld\n", n, om / fm, om / sm, stall, peak);
    std::fflush(stdout);
    const bool counts = oursRows == expected && floorRows == expected && shellRows == expected;
    if (!counts) {
        std::printf("  COUNT MISMATCH: expected %lld\n", expected);
    }
    if (!same) {
        std::printf("  FILES DIFFER: the floor did not write ours; its ratio does not count\n");
    }
    return counts && same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == "--fill") {
        fill(args[3] + "/list.db", args[2].toInt());
        return 0;
    }
    if (args.size() >= 5 && args[1] == "--size") {
        return runSize(args[2].toInt(), args[3].toInt(), args[4]);
    }
    const QStringList sizes = (args.size() > 1 ? args[1] : QString("100000,1000000")).split(',');
    const int rounds = args.size() > 2 ? args[2].toInt() : 3;
    struct Result
    {
        int n;
        double floorRatio, shellRatio;
        qint64 stall;
        long peak;
    };
    std::vector<Result> results;
    int rc = 0;
    for (const QString& s : sizes) {
        QTemporaryDir tmp;
        // The list is made by a process of its own, so the export's peak RSS is the export's.
        QProcess filler;
        filler.start(app.applicationFilePath(), {"--fill", s, tmp.path()});
        filler.waitForFinished(-1);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(app.applicationFilePath(), {"--size", s, QString::number(rounds), tmp.path()});
        child.waitForFinished(-1);
        const QByteArray out = child.readAllStandardOutput();
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith("RESULT ")) {
                const QList<QByteArray> f = line.split(' ');
                results.push_back(
                    {f[1].toInt(), f[2].toDouble(), f[3].toDouble(), f[4].toLongLong(), f[5].toLong()});
            } else if (!line.isEmpty()) {
                std::printf("%s\n", line.constData());
            }
        }
        rc |= child.exitCode();
    }
    if (results.size() >= 2) {
        std::printf("peak RSS %d -> %d contacts: %.2fx\n", results.front().n, results.back().n,
            double(results.back().peak) / double(results.front().peak));
    }
    for (const Result& r : results) {
        std::printf("at %d contacts: ours/sqlcipher shell %.2f (for information); longest stall %lld ms "
                    "(target < 100, %s); ratio ours/floor (prepared SELECT) %.2f (target <= 1.3, %s)\n",
            r.n, r.shellRatio, r.stall, r.stall < 100 ? "met" : "MISSED", r.floorRatio,
            r.floorRatio <= 1.3 ? "met" : "MISSED");
    }
    return rc;
}
