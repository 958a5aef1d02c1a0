// The contact CSV file as the export writes it, byte for byte, from a real list.db; the export
// job's failures (a path that cannot be created, a disk that fills part-way), its slices, progress
// and cancel; and an independent CSV reader reading the same cells back.
#include <gtest/gtest.h>

#include <functional>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include "ContactCsvExport.h"
#include "ContactsTestSupport.h"
#include "Database.h"
#include "FileSizeLimit.h"
#include "TestEnvironment.h"

#include <unistd.h>

using namespace ContactsTest;
using ContactCsv::Filter;

namespace {

// Gives the raw bytes, line ends included; the marker text keeps a file that is not there apart
// from one that is empty.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The text fields are QVariants so that one left as {} is stored as NULL, which the export treats
// differently from an empty string. The tables below fill this struct by position, so the order of
// the members must stay.
struct Contact
{
    QVariant email, name, info1, notes, subscrdate;
    int active = 1;
    int enabled = 1;
};

// Each test gets one list and an output folder of its own. The contacts go in through add, options
// describes the export, and run carries it out and returns the bytes of the file.
class CsvExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = freshFolder();
        db = open(folder.listDb);
        list = addList(*db, QStringLiteral("one"));
        // The folder holds nothing but what the test and the export put there, so listing it shows
        // any file left behind.
        out = TestEnvironment::newFolder(QStringLiteral("out"));
    }
    void add(const Contact& c, int listId = 0)
    {
        // A list ID of 0 stands for the fixture's own list.
        db->exec(QStringLiteral(
                     "INSERT INTO addresses (listID, email, name, info1, notes, subscrdate, active, enabled)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {listId ? listId : list, c.email, c.name, c.info1, c.notes, c.subscrdate, c.active, c.enabled});
    }
    ContactCsvExport::Options options(
        std::vector<int> columns, char sep = ';', bool header = false, Filter filter = Filter::All)
    {
        ContactCsvExport::Options o;
        o.path = out + QStringLiteral("/contacts.csv");
        o.separator = sep;
        o.columns = std::move(columns);
        o.header = header;
        // Captions are numbered by position and not by column: Email, Name and Active get C0, C1
        // and C2.
        for (size_t i = 0; i < o.columns.size(); ++i) {
            o.captions << QStringLiteral("C%1").arg(i);
        }
        o.listID = list;
        o.filter = filter;
        return o;
    }
    // Runs the export in one go. The result is what runToEnd returns: the number of contacts read,
    // or -1 on failure.
    QByteArray run(const ContactCsvExport::Options& o, qint64* result = nullptr)
    {
        ContactCsvExport job(*db, o);
        const qint64 r = job.runToEnd();
        if (result) {
            *result = r;
        }
        return readAll(o.path);
    }

    Folder folder;
    std::unique_ptr<vdb::Database> db;
    int list = 0;
    QString out;
};

using namespace ContactCsv;

// One contact per case, the columns and separator chosen, the file compared byte for byte.
TEST_F(CsvExport, WritesEachValueInTheFileForm)
{
    struct Case
    {
        const char* what;
        Contact contact;
        std::vector<int> columns;
        char sep;
        QByteArray expected;
    };
    const QString notes = QStringLiteral("a\r\nb\tc");
    // A NULL field leaves nothing between the separators, while a value stands in quotes, so a
    // contact without e-mail gives ;"1" for Email and Active. Control characters are escaped in
    // the notes column only; a line break in a name goes into the file as it is. Text in the date
    // column that is not a date is kept and quoted like other text.
    const Case cases[] = {
        {"no e-mail, subscribed", {QVariant(), QVariant(), {}, {}, {}, 1}, {Email, Active}, ';', ";\"1\""},
        {"inner quotes doubled",
            {QStringLiteral("x@example.com"), QStringLiteral("say \"hi\""), {}, {}, {}, 0}, {Email, Name},
            ';', "\"x@example.com\";\"say \"\"hi\"\"\""},
        {"notes escaped", {QStringLiteral("n@example.com"), {}, {}, notes, {}, 1}, {Notes}, ';',
            "\"a\\r\\nb\\tc\""},
        {"backslash in notes unchanged", {{}, {}, {}, QStringLiteral("c:\\dir\\n"), {}, 1}, {Notes}, ';',
            "\"c:\\dir\\n\""},
        {"line break outside notes unchanged", {{}, QStringLiteral("two\r\nlines"), {}, {}, {}, 1}, {Name},
            ',', "\"two\r\nlines\""},
        {"date to the minute", {{}, {}, {}, {}, QStringLiteral("2010-03-12 09:05:59"), 1},
            {SubscrDate, Active}, ';', "\"2010-03-12 09:05\";\"1\""},
        {"no date", {QStringLiteral("d@example.com"), {}, {}, {}, QVariant(), 0}, {Email, SubscrDate, Active},
            ';', "\"d@example.com\";;\"0\""},
        {"ISO date with T", {{}, {}, {}, {}, QStringLiteral("2010-03-12T09:05:59"), 1}, {SubscrDate}, ';',
            "\"2010-03-12 09:05\""},
        {"date alone", {{}, {}, {}, {}, QStringLiteral("2010-03-12"), 1}, {SubscrDate}, ';',
            "\"2010-03-12 00:00\""},
        {"date with slashes", {{}, {}, {}, {}, QStringLiteral("2010/03/12 09:05:59"), 1}, {SubscrDate}, ';',
            "\"2010-03-12 09:05\""},
        {"no date at all kept", {{}, {}, {}, {}, QStringLiteral("some \"day\""), 1}, {SubscrDate}, ';',
            "\"some \"\"day\"\"\""},
        {"quotes in notes doubled", {{}, {}, {}, QStringLiteral("\"q\"\t"), {}, 1}, {Notes}, ';',
            "\"\"\"q\"\"\\t\""},
        {"tab separator",
            {QStringLiteral("t@example.com"), QStringLiteral("T"), QStringLiteral("i1"), {}, {}, 1},
            {Email, Name, Info1}, '\t', "\"t@example.com\"\t\"T\"\t\"i1\""},
        {"separator inside a value", {{}, QStringLiteral("a|b"), {}, {}, {}, 1}, {Name, Email}, '|',
            "\"a|b\"|"},
        {"values not trimmed, formula kept", {{}, QStringLiteral(" =1+2 "), {}, {}, {}, 1}, {Name}, ',',
            "\" =1+2 \""},
        {"non-ASCII in UTF-8", {{}, QStringLiteral("Zoë Šťastná"), {}, {}, {}, 1}, {Name}, ',',
            QStringLiteral("\"Zoë Šťastná\"").toUtf8()},
    };
    for (const Case& c : cases) {
        // The table is emptied for each case, so the file has one line, and a single line has no
        // line end.
        db->exec(QStringLiteral("DELETE FROM addresses"));
        add(c.contact);
        EXPECT_EQ(run(options(c.columns, c.sep)), c.expected) << c.what;
    }
}

TEST_F(CsvExport, MissingActiveCountsAsNotSubscribedAndMinusOneAsSubscribed)
{
    QByteArray line;
    // The last argument marks the value as NULL. For this column that is written as "0", where
    // other columns would stay empty.
    appendValue(line, Active, QByteArray(), true);
    appendValue(line, Active, "-1", false);
    appendValue(line, Active, "0", false);
    // appendValue adds no separator of its own, so the three quoted values stand side by side.
    EXPECT_EQ(line, "\"0\"\"1\"\"0\"");
}

TEST_F(CsvExport, HeaderLineQuotesEveryCaption)
{
    EXPECT_EQ(headerLine({QStringLiteral("E-mail"), QStringLiteral("Name")}, ','), "\"E-mail\",\"Name\"");
    // An empty caption is still written as a pair of quotes, unlike a NULL value in a contact's
    // line.
    EXPECT_EQ(headerLine({QStringLiteral("My \"x\""), QString()}, ';'), "\"My \"\"x\"\"\";\"\"");
}

// Where the line ends go: between written lines, after a header when there is a contact, and
// after a written line that is followed only by skipped contacts.
TEST_F(CsvExport, LineEndsFollowTheWrittenLines)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> names;  // nullptr: no name
        bool header;
        QByteArray expected;
        // Counts the contacts read, so skipped ones are included: "a", no name, "b" gives 3 with
        // two lines in the file.
        qint64 read;
    };
    // A line end is written when a further contact follows a written line, before it is known
    // whether that contact will be skipped. So "a" followed by a skipped contact ends in a line
    // break, and a skipped one between "a" and "b" adds no second break.
    const Case cases[] = {
        {"empty list", {}, false, "", 0},
        {"empty list, header", {}, true, "\"C0\"", 0},
        {"one line, no final line end", {"a"}, false, "\"a\"", 1},
        {"two lines", {"a", "b"}, false, "\"a\"\r\n\"b\"", 2},
        {"header then lines", {"a", "b"}, true, "\"C0\"\r\n\"a\"\r\n\"b\"", 2},
        {"only contact skipped", {nullptr}, false, "", 1},
        {"header, every contact skipped", {nullptr, nullptr}, true, "\"C0\"\r\n", 2},
        {"last skipped after a written line", {"a", nullptr}, false, "\"a\"\r\n", 2},
        {"skipped in between", {"a", nullptr, "b"}, false, "\"a\"\r\n\"b\"", 3},
        {"first skipped", {nullptr, "b"}, false, "\"b\"", 2},
    };
    for (const Case& c : cases) {
        db->exec(QStringLiteral("DELETE FROM addresses"));
        for (const char* n : c.names) {
            Contact k;
            // The e-mail is set but not exported. A contact is skipped when its exported columns
            // are empty, whatever else it holds.
            k.email = QStringLiteral("e@example.com");
            k.name = n ? QVariant(QString::fromUtf8(n)) : QVariant();
            add(k);
        }
        qint64 result = 0;
        EXPECT_EQ(run(options({Name}, ';', c.header), &result), c.expected) << c.what;
        EXPECT_EQ(result, c.read) << c.what;
    }
}

TEST_F(CsvExport, FiltersChooseTheContactsOfTheListOnly)
{
    const int other = addList(*db, QStringLiteral("other"));
    add({QStringLiteral("active@example.com"), {}, {}, {}, {}, 1, 1});
    add({QStringLiteral("inactive@example.com"), {}, {}, {}, {}, 0, 1});
    add({QStringLiteral("disabled@example.com"), {}, {}, {}, {}, 1, 0});
    // This contact would pass each filter but is in another list, so it appears in none of the
    // expected results.
    add({QStringLiteral("otherlist@example.com"), {}, {}, {}, {}, 1, 1}, other);
    struct Case
    {
        const char* code;
        QStringList expected;
    };
    // Code 2 looks at active alone and 8 at enabled alone: the disabled contact passes 2 and fails
    // 8, the inactive one the reverse. Code 3 and the empty code fall back to all contacts.
    const Case cases[] = {
        {"1", {"active@example.com", "inactive@example.com", "disabled@example.com"}},
        {"2", {"active@example.com", "disabled@example.com"}},
        {"4", {"inactive@example.com"}},
        {"8", {"active@example.com", "inactive@example.com"}},
        {"3", {"active@example.com", "inactive@example.com", "disabled@example.com"}},
        {"", {"active@example.com", "inactive@example.com", "disabled@example.com"}},
    };
    for (const Case& c : cases) {
        const QByteArray file =
            run(options({Email}, ',', false, filterFromCode(QString::fromLatin1(c.code))));
        QStringList got;
        // Splitting at the line feed leaves the carriage return on the line, and trimmed() takes
        // it off.
        for (const QByteArray& line : file.split('\n')) {
            got << QString::fromUtf8(line.trimmed()).remove(QLatin1Char('"'));
        }
        // Both sides are sorted because the order of the contacts is not what this test checks.
        got.sort();
        QStringList want = c.expected;
        want.sort();
        EXPECT_EQ(got, want) << "filter " << c.code;
    }
}

TEST_F(CsvExport, FileThatCannotBeCreatedFailsAndWritesNothing)
{
    add({QStringLiteral("a@example.com"), {}, {}, {}, {}, 1});
    // The three paths fail for different reasons: a folder that does not exist, a path that is
    // itself a folder, and a device that is not a regular file.
    for (const QString& path :
        {out + QStringLiteral("/no/such/folder/x.csv"), out, QStringLiteral("/dev/null")}) {
        ContactCsvExport::Options o = options({Email});
        o.path = path;
        ContactCsvExport job(*db, o);
        EXPECT_EQ(job.runToEnd(), -1) << path.toStdString();
        EXPECT_EQ(job.failure(), ContactCsvExport::Failure::Create) << path.toStdString();
        EXPECT_FALSE(job.errorString().isEmpty());
    }
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 0);
}

// A disk that fills part-way (the process's file-size limit stands in for it): the failure is
// reported and the file the user had is still there, unchanged; no partial file is left.
TEST_F(CsvExport, DiskFullPartWayKeepsTheOldFile)
{
    addContacts(*db, list, 20000);
    const QString path = out + QStringLiteral("/contacts.csv");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content");
    }
    ContactCsvExport job(*db, options({Email, Name, Active}));
    qint64 result = 0;
    {
        // The limit applies to the whole process, so only the export runs inside this block; the
        // checks follow when it is lifted.
        const FileSizeLimit full(64 * 1024);
        ASSERT_TRUE(full.ok());
        result = job.runToEnd();
    }

    EXPECT_EQ(result, -1);
    EXPECT_EQ(job.failure(), ContactCsvExport::Failure::Write);
    EXPECT_FALSE(job.errorString().isEmpty());
    EXPECT_EQ(readAll(path), "old content");
    // Hidden files are listed too, so a temporary file with a leading dot would be found.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("contacts.csv")});
}

// A large file the export replaces: the target holds the new file and nothing else is left in
// the folder; a second name of the old file still leads to its content, whole. Run at once and
// from the event loop.
TEST_F(CsvExport, ReplacesALargeFileAndLeavesItsOtherNameWhole)
{
    addContacts(*db, list, 2000);
    const QString path = out + QStringLiteral("/contacts.csv");
    const QString other = out + QStringLiteral("/kept.csv");
    // The size is no multiple of 4096, so the old file ends in a partial block, which must survive
    // under the second name as well.
    QByteArray old(20 * 1024 * 1024 + 12345, 'o');
    for (qsizetype i = 0; i < old.size(); i += 4096) {
        // Each 4096-byte block starts with a letter that changes from block to block, so a lost or
        // shifted block shows up in the comparison.
        old[i] = char('a' + (i / 4096) % 26);
    }
    // The reference comes from an export to a name that is not taken, so replacing a file must
    // give exactly the same bytes.
    const QByteArray expected = [&] {
        QFile::remove(path);
        return run(options({Email, Name}));
    }();
    // 2000 contacts give 1999 line ends, as the last line has none.
    ASSERT_EQ(expected.count("\r\n"), 1999);
    for (const bool sliced : {false, true}) {
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(std::string(sliced ? "sliced" : "at once") + (linked ? ", second name" : ""));
            QFile::remove(path);
            QFile::remove(other);
            {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                ASSERT_EQ(f.write(old), old.size());
            }
            if (linked) {
                // A hard link gives the same file a second name. An export that wrote into the old
                // file in place, or shortened it, would change the content seen through kept.csv.
                ASSERT_EQ(
                    ::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
            }
            ContactCsvExport job(*db, options({Email, Name}));
            if (sliced) {
                bool ended = false;
                // The handler is connected before start(), so the signal cannot be missed.
                QObject::connect(&job, &ContactCsvExport::finished, [&] { ended = true; });
                ASSERT_TRUE(job.start());
                EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
            } else {
                job.runToEnd();
            }
            EXPECT_EQ(job.status(), ContactCsvExport::Status::Done);
            EXPECT_EQ(readAll(path), expected);
            QStringList files{QStringLiteral("contacts.csv")};
            if (linked) {
                EXPECT_EQ(readAll(other), old);
                files << QStringLiteral("kept.csv");
            }
            // Sorted by name, contacts.csv comes before kept.csv, the order in which the expected
            // list is built.
            EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
        }
    }
}

// From the event loop: slices, progress at most every 50 ms, and a cancel that stops between two
// rows and leaves the target as it was.
TEST_F(CsvExport, RunsInSlicesReportsProgressAndCancels)
{
    // Enough rows that the export outlasts several progress intervals and more than one slice.
    constexpr int Rows = 150000;
    addContacts(*db, list, Rows);
    {
        ContactCsvExport job(*db, options({Email, Name}));
        std::vector<qint64> times;
        std::vector<qint64> reads;
        QElapsedTimer clock;
        clock.start();
        // Records when each report came and how many contacts it named; the total must be right
        // from the first report on.
        QObject::connect(&job, &ContactCsvExport::progress, [&](qint64 read, qint64 total, qint64) {
            times.push_back(clock.elapsed());
            reads.push_back(read);
            EXPECT_EQ(total, Rows);
        });
        bool ended = false;
        QObject::connect(&job, &ContactCsvExport::finished, [&] { ended = true; });
        ASSERT_TRUE(job.start());
        // start() returns while the work is still ahead; it is done in the event loop that
        // qWaitFor runs.
        EXPECT_EQ(job.status(), ContactCsvExport::Status::Running);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
        EXPECT_EQ(job.status(), ContactCsvExport::Status::Done);
        EXPECT_EQ(job.written(), Rows);
        // The first report comes when the contacts are counted and the last when the export ends:
        // every report between them waits out the interval since the one before.
        ASSERT_GE(times.size(), 2u);
        // The gap before the final report is left out, because that one comes at the end of the
        // export without waiting. One millisecond is allowed for two clocks that count in whole
        // milliseconds.
        for (size_t i = 1; i + 1 < times.size(); ++i) {
            EXPECT_GE(times[i] - times[i - 1], ContactCsvExport::ProgressMs - 1) << "report " << i;
        }
        EXPECT_EQ(reads.front(), 0);
        EXPECT_EQ(reads.back(), Rows);
        EXPECT_EQ(readAll(options({}).path).count("\r\n"), Rows - 1);
    }
    {
        // Without columns these options are used for their path alone.
        const QString path = options({}).path;
        // The first part left its file under this name; it has to go, or the check that no file
        // exists would fail.
        QFile::remove(path);
        ContactCsvExport job(*db, options({Email, Name}));
        bool ended = false;
        QObject::connect(&job, &ContactCsvExport::finished, [&] { ended = true; });
        ASSERT_TRUE(job.start());
        // The cancel comes from the event loop, as a click does, right after the first slice that
        // wrote rows: the slice after it never runs.
        qint64 readAtCancel = -1;
        // Asks again through a zero timer until rows have been read, so the export's slices get
        // their turns in between. It is a std::function because it has to refer to itself, and it
        // must live until the wait below is over.
        std::function<void()> cancelOnceWriting = [&] {
            if (job.read() == 0) {
                QTimer::singleShot(0, cancelOnceWriting);
                return;
            }
            // The count is taken just before the cancel; the same count at the end proves that no
            // further row was read.
            readAtCancel = job.read();
            job.cancel();
        };
        QTimer::singleShot(0, cancelOnceWriting);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
        EXPECT_EQ(job.status(), ContactCsvExport::Status::Cancelled);
        EXPECT_GT(readAtCancel, 0);
        EXPECT_LT(readAtCancel, Rows);
        EXPECT_EQ(job.read(), readAtCancel);
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 0);
    }
}

// Another program's CSV reader reads the same cells: Python's csv module with the file's
// separator and quoting.
TEST_F(CsvExport, IndependentReaderSeesTheSameCells)
{
    // The values contain quotes, a semicolon, a comma, a bar, a tab and a line break, so for each
    // separator some cell depends on correct quoting.
    add({QStringLiteral("q@example.com"), QStringLiteral("say \"hi\", twice; | ok"), QStringLiteral("é\tx"),
        QStringLiteral("l1\r\nl2"), QStringLiteral("2011-01-02 03:04:05"), 1});
    // The NULL fields come back from the reader as empty strings. Sorted by name, "say" stands
    // before "second", which fixes the order of the rows in the output.
    add({QVariant(), QStringLiteral("second"), {}, {}, {}, 0});
    for (char sep : Separators) {
        const ContactCsvExport::Options o =
            options({Email, Name, Info1, SubscrDate, Notes, Active}, sep, true);
        run(o);
        QProcess py;
        // The script opens the file with newline='' so that Python leaves line ends alone, and it
        // keeps the header first while sorting the rest by name.
        py.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
                QStringLiteral(
                    "import csv,sys,json\n"
                    "r=csv.reader(open(sys.argv[1],newline='',encoding='utf-8'),delimiter=sys.argv[2])\n"
                    "rows=list(r)\n"
                    "print(json.dumps(rows[:1]+sorted(rows[1:],key=lambda x:x[1])))"),
                o.path, QString(QLatin1Char(sep))});
        ASSERT_TRUE(py.waitForFinished(20000));
        const QByteArray json = py.readAllStandardOutput().trimmed();
        const QByteArray expected =
            R"([["C0", "C1", "C2", "C3", "C4", "C5"], ["q@example.com", "say \"hi\", twice; | ok", "\u00e9\tx", )"
            R"("2011-01-02 03:04", "l1\\r\\nl2", "1"], ["", "second", "", "", "", "0"]])";
        EXPECT_EQ(json.toStdString(), expected.toStdString())
            << "separator " << int(sep) << " " << py.readAllStandardError().toStdString();
    }
}

}  // namespace
