// Applying imported contacts to a list: the modes, the options, the column rules and the result
// codes, run through the real import run against a real list.db.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCryptographicHash>
#include <QDateTime>
#include <QSignalSpy>

#include "ContactImportRules.h"
#include "CsvEntrySource.h"
#include "Database.h"
#include "ImportRun.h"
#include "ImportTestSupport.h"

using namespace ImportTest;
using ContactImport::ContactApplier;

namespace {

// Hashes the whole file, so two equal digests show that no byte changed between them. Comparing
// rows would miss a write that leaves the rows looking the same.
QByteArray digest(const QString& path)
{
    return QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Sha256);
}

// Goes through a QVariant's string form, so a NULL and an empty text look alike to the callers: a
// null QString compares equal to an empty one.
QString text(vdb::Database& db, const QString& sql, const std::vector<QVariant>& values = {})
{
    return db.scalar(sql, values).toString();
}

// Columns in the mapping count from 1, and here they are listed in another order than in the file:
// name=2 takes Smith, email=1 the address. The line has no line end, so this also covers a last
// line that stops at the end of the file.
TEST(ContactImport, AddsALineWithItsAddressTrimmedAndLowerCased)
{
    ListDb l = freshListDb();
    const QString f = writeFile(QStringLiteral("one.csv"), "  John@X.COM ;Smith");
    // The stored date has whole seconds only. A run at 12:00:00.900 is stamped 12:00:00, which
    // would lie before an exact start time, so both ends of the range get two seconds of slack.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    EXPECT_EQ(runCsv(*l.db, l.listA, QStringLiteral("1"), f, QStringLiteral("name=2;email=1")), 1);
    vdb::Statement st = l.db->prepare(QStringLiteral(
        "SELECT email, name, active, enabled, hasnotes, subscrdate FROM addresses WHERE listID = ?"));
    st.bind(1, l.listA);
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.text(0), QStringLiteral("john@x.com"));
    EXPECT_EQ(st.text(1), QStringLiteral("Smith"));
    EXPECT_EQ(st.integer(2), 1);
    EXPECT_EQ(st.integer(3), 1);
    EXPECT_EQ(st.integer(4), 0);
    const QDateTime stamped = QDateTime::fromString(st.text(5), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_TRUE(stamped >= before && stamped <= QDateTime::currentDateTime().addSecs(2))
        << st.text(5).toStdString();
    // Exactly one row may exist; the checks above looked at the first one only.
    EXPECT_FALSE(st.next());
}

// The expected outcome of importing one address, given twice in the file, under one mode and one
// pair of options. The two counts are kept apart because a contact can stay in the list and still
// be unsubscribed.
struct ModeCase
{
    // Printed when a check fails, since the loop runs the cases through the same lines.
    const char* name;
    const char* mode;
    bool noDuplicates;
    bool resubscribe;
    // The number of changes, not of lines: contacts added plus re-subscribed, or removed, or
    // deactivated.
    qint64 result;
    qint64 inListA;  // contacts of list A carrying the address afterwards
    qint64 activeInListA;  // of which subscribed
};

// With duplicates kept and re-subscribing on, the two lines add two contacts and one sleeping
// contact is woken: result 3, four contacts, four subscribed. With duplicates skipped only the
// waking counts, once, because the second line finds nothing left to wake. Removing gives 2
// although both contacts go with one address, and deactivating gives 1 because the other contact
// was unsubscribed already.
TEST(ContactImport, AppliesEachModeToTheTargetListOnly)
{
    // List A holds the address twice (one unsubscribed) plus another contact; list B holds it once.
    const ModeCase cases[] = {
        {"add, duplicates skipped", "1", true, false, 0, 2, 1},
        {"add, duplicates kept", "1", false, false, 2, 4, 3},
        {"add, skipped, re-subscribed", "1", true, true, 1, 2, 2},
        {"add, kept, re-subscribed", "1", false, true, 3, 4, 4},
        {"remove", "2", true, false, 2, 0, 0},
        {"deactivate counts only what it changed", "4", true, false, 1, 2, 0},
    };
    for (const ModeCase& c : cases) {
        // Each case needs its own list, as the one before has added, removed or changed contacts.
        ListDb l = freshListDb();
        addContact(*l.db, l.listA, QStringLiteral("ann@example.com"), true);
        // Written with capitals on purpose: the counts below expect it to be found under the
        // lower-case address.
        addContact(*l.db, l.listA, QStringLiteral("Ann@Example.com"), false);
        addContact(*l.db, l.listA, QStringLiteral("other@example.com"), true);
        // Unsubscribed, so that each mode would leave a trace if it reached list B: removing or
        // re-subscribing would bring the count of inactive contacts there from 1 to 0, and adding
        // would not be seen as a change of this contact.
        addContact(*l.db, l.listB, QStringLiteral("ann@example.com"), false);
        // The same address twice in the file, once in capitals.
        const QString f = writeFile(QStringLiteral("m.csv"), "ann@example.com\r\nANN@EXAMPLE.COM\r\n");
        EXPECT_EQ(runCsv(*l.db, l.listA, QString::fromLatin1(c.mode), f, QStringLiteral("email=1"),
                      c.noDuplicates, c.resubscribe),
            c.result)
            << c.name;
        EXPECT_EQ(scalar(*l.db,
                      QStringLiteral(
                          "SELECT COUNT(*) FROM addresses WHERE listID = ? AND email = 'ann@example.com'"),
                      {l.listA}),
            c.inListA)
            << c.name;
        EXPECT_EQ(scalar(*l.db,
                      QStringLiteral(
                          "SELECT COUNT(*) FROM addresses WHERE listID = ? AND email = 'ann@example.com' "
                          "AND active <> 0"),
                      {l.listA}),
            c.activeInListA)
            << c.name;
        EXPECT_EQ(
            scalar(*l.db, QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ? AND active = 0"),
                {l.listB}),
            1)
            << c.name << ": the other list is never touched";
        // The contact whose address is not in the file must survive, which matters most for the
        // removing mode.
        EXPECT_EQ(
            scalar(*l.db, QStringLiteral("SELECT COUNT(*) FROM addresses WHERE email = 'other@example.com'")),
            1)
            << c.name;
    }
}

// An address that is not valid cannot be added, but it can still match a contact that is in the
// list already. Both contacts are therefore woken, giving 2, while the empty third line adds
// nothing and counts nothing.
TEST(ContactImport, ReSubscribingSetsANewDateAndAnInvalidLineStillWakesItsAddress)
{
    ListDb l = freshListDb();
    addContact(*l.db, l.listA, QStringLiteral("bad address"), false);
    addContact(*l.db, l.listA, QStringLiteral("zed@example.com"), false);
    const QString f = writeFile(QStringLiteral("r.csv"), "ZED@example.com\r\nbad address\r\n\r\n");
    // The last two arguments skip duplicates and re-subscribe, in the order ModeCase lists them.
    EXPECT_EQ(runCsv(*l.db, l.listA, QStringLiteral("1"), f, QStringLiteral("email=1"), true, true), 2);
    EXPECT_EQ(scalar(*l.db, QStringLiteral("SELECT COUNT(*) FROM addresses WHERE active = 0")), 0);
    EXPECT_EQ(scalar(*l.db, QStringLiteral("SELECT COUNT(*) FROM addresses")), 2) << "nothing added";
    // This says something only as long as addContact stores that fixed date for a new contact;
    // waking the contact must replace it.
    EXPECT_NE(text(*l.db, QStringLiteral("SELECT subscrdate FROM addresses WHERE email = 'zed@example.com'")),
        QStringLiteral("2001-01-01 00:00:00"));
}

// An address longer than the e-mail field is left out as invalid, import after import; one that
// fills the field exactly is stored whole, once.
TEST(ContactImport, AnAddressLongerThanItsFieldIsLeftOutAndOneThatFillsItIsStoredWhole)
{
    // Storing a shortened form of the long address would show up as a second row. It would also
    // never match the full address from the file, so a duplicate check could not stop it from
    // being added again on the next run.
    ListDb l = freshListDb();
    // The parts add up as 64 + 1 + 63 + 1 + 63 + 1 + 58 + 4 = 255, with the last 4 being ".com".
    const QByteArray fits = QByteArray(64, 'a') + "@" + QByteArray(63, 'b') + "." + QByteArray(63, 'c') + "."
        + QByteArray(58, 'd') + ".com";
    // Guards the sum above: if a part is changed, the test stops here instead of checking the
    // wrong boundary.
    ASSERT_EQ(fits.size(), 255);
    const QByteArray tooLong = "x" + fits;
    const QString f = writeFile(QStringLiteral("long.csv"), tooLong + ";Long\r\n" + fits + ";Fits\r\n");
    // The first run stores the fitting address and the second must recognise it as a duplicate, so
    // the count stays at 1 after each.
    for (int run = 0; run < 2; ++run) {
        runCsv(*l.db, l.listA, QStringLiteral("1"), f, QStringLiteral("name=2;email=1"), true);
        EXPECT_EQ(scalar(*l.db, QStringLiteral("SELECT COUNT(*) FROM addresses")), 1) << "run " << run;
    }
    EXPECT_EQ(text(*l.db, QStringLiteral("SELECT email FROM addresses")), QString::fromLatin1(fits));
    // The name tells which of the two lines was stored.
    EXPECT_EQ(text(*l.db, QStringLiteral("SELECT name FROM addresses")), QStringLiteral("Fits"));
}

// Refusals come back as result codes from the same call that otherwise returns a count, and they
// must be decided before anything is written. The list already holds a contact, so a mode that
// wrongly fell through to removing or changing contacts would have something to work on.
TEST(ContactImport, RefusedRunsLeaveTheDatabaseByteIdentical)
{
    ListDb l = freshListDb();
    addContact(*l.db, l.listA, QStringLiteral("keep@example.com"), true);
    // Two columns per line, which makes email=3 in the last case point one column past the end of
    // the first line.
    const QString f = writeFile(QStringLiteral("two.csv"), "a@example.com;b\r\nc@example.com;d");
    struct Case
    {
        const char* name;
        const char* mode;
        QString file;
        const char* pattern;
        qint64 result;
    } cases[] = {
        {"an unknown mode", "3", f, "email=1", ContactImport::Result::UnknownMode},
        {"an empty mode", "", f, "email=1", ContactImport::Result::UnknownMode},
        {"no e-mail column", "1", f, "name=1", ContactImport::Result::NoEmailColumn},
        {"the e-mail column beyond the first line", "1", f, "email=3",
            ContactImport::Result::EmailBeyondLine},
    };
    // Taken after the contact was added, so the setup itself is not part of the comparison.
    const QByteArray before = digest(l.path);
    for (const Case& c : cases) {
        EXPECT_EQ(runCsv(*l.db, l.listA, QString::fromLatin1(c.mode), c.file, QString::fromLatin1(c.pattern)),
            c.result)
            << c.name;
        // Checked after each case, so a change is reported under the case that made it and not
        // under a later one.
        EXPECT_EQ(digest(l.path), before) << c.name;
    }
    // A file that went away after the wizard had read its first line.
    ContactImport::ContactApplier::Settings s;
    // The mode stays at its default and the mapping has a valid e-mail column, so reading the
    // missing file is what makes this run fail. The column count of 2 is given by hand, standing
    // for what was learnt from the first line.
    s.listId = l.listA;
    EXPECT_EQ(run(*l.db, s,
                  std::make_unique<ContactImport::CsvEntrySource>(
                      QStringLiteral("/no/such.csv"), QLatin1Char(';'), QStringLiteral("email=1"), 2, false)),
        ContactImport::Result::Unreadable);
    EXPECT_EQ(digest(l.path), before);
}

// One line per rule, told apart by address. The active column shows how numbers are read: 1, -1, 2
// and 1abc mean subscribed, while 0 and yes mean unsubscribed, so leading digits count and any
// value other than zero will do.
TEST(ContactImport, WritesEachColumnByItsRule)
{
    ListDb l = freshListDb();
    const QString longText = QString(300, QLatin1Char('x'));
    // The doubled backslashes put a real backslash and a letter into the file. The import turns
    // those two characters back into one line break, tab or carriage return when it writes the
    // notes.
    const QByteArray lines = "a@example.com;2024-03-05 14:30;two\\nlines;1;" + longText.toLatin1()
        + "\r\n"
          "b@example.com;no date;;yes;x\r\n"
          "c@example.com;;"
        + longText.toLatin1()
        + ";-1;x\r\n"
          "d@example.com;;tab\\there\\r;2;x\r\n"
          "e@example.com;;;1abc;x\r\n"
          "f@example.com;;;0;x\r\n";
    const QString f = writeFile(QStringLiteral("cols.csv"), lines);
    const QDateTime start = QDateTime::currentDateTime().addSecs(-2);
    // Two fields may share a column: info2=1 reads the column that email=1 reads as well. The
    // pattern's order differs from the file's, which must not matter.
    EXPECT_EQ(runCsv(*l.db, l.listA, QStringLiteral("1"), f,
                  QStringLiteral("email=1;info1=5;info2=1;subscrdate=2;notes=3;active=4")),
        6);
    // Returns the columns as text in the order of the SELECT: 0 subscrdate, 1 notes, 2 hasnotes, 3
    // active, 4 info1, 5 info2. That is why the flags below are compared with "1" and "0".
    auto row = [&](const char* email) {
        vdb::Statement st = l.db->prepare(QStringLiteral(
            "SELECT subscrdate, notes, hasnotes, active, info1, info2 FROM addresses WHERE email = ?"));
        st.bind(1, QString::fromLatin1(email));
        EXPECT_TRUE(st.next()) << email;
        std::vector<QString> v;
        for (int i = 0; i < 6; ++i) {
            v.push_back(st.text(i));
        }
        return v;
    };
    auto a = row("a@example.com");
    EXPECT_EQ(a[0], QStringLiteral("2024-03-05 14:30:00"));
    EXPECT_EQ(a[1], QStringLiteral("two\nlines"));
    EXPECT_EQ(a[2], QStringLiteral("1"));
    EXPECT_EQ(a[3], QStringLiteral("1"));
    EXPECT_EQ(a[4].size(), 255) << "info is cut to 255 characters";
    EXPECT_EQ(a[5], QStringLiteral("a@example.com")) << "a field on the e-mail column takes the address";
    auto b = row("b@example.com");
    const QDateTime bDate = QDateTime::fromString(b[0], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_GE(bDate, start) << "no date: the time of the run";
    // An empty notes column must leave the flag off; for the first line the same flag is on.
    EXPECT_EQ(b[2], QStringLiteral("0"));
    EXPECT_EQ(b[3], QStringLiteral("0")) << "yes is no number";
    auto c = row("c@example.com");
    EXPECT_EQ(c[1].size(), 300) << "notes are kept whole";
    EXPECT_EQ(c[3], QStringLiteral("1"));
    auto d = row("d@example.com");
    EXPECT_EQ(d[1], QStringLiteral("tab\there\r"));
    EXPECT_EQ(d[3], QStringLiteral("1"));
    EXPECT_EQ(row("e@example.com")[3], QStringLiteral("1"));
    EXPECT_EQ(row("f@example.com")[3], QStringLiteral("0"));
}

TEST(ContactImport, TheHeaderLineIsNeverAppliedAndProgressCountsWithoutIt)
{
    ListDb l = freshListDb();
    const QString f =
        writeFile(QStringLiteral("h.csv"), "head@example.com;x\r\na@example.com\r\nb@example.com\r\n");
    ContactCsvReader reader;
    reader.CsvSplit(f, QLatin1Char(';'));
    ContactApplier::Settings s;
    s.listId = l.listA;
    ContactImport::ImportRun r(*l.db, s,
        std::make_unique<ContactImport::CsvEntrySource>(f, QLatin1Char(';'), QStringLiteral("email=1"),
            reader.CsvLineSplit(reader.CsvLine(1), QLatin1Char(';')), true));
    QSignalSpy started(&r, &ContactImport::ImportRun::started);
    QSignalSpy progress(&r, &ContactImport::ImportRun::progress);
    QSignalSpy done(&r, &ContactImport::ImportRun::finished);
    r.start();
    // wait() sees only signals sent after it was called, so this relies on the run finishing from
    // the event loop and not inside start().
    ASSERT_TRUE(done.wait(10000));
    ASSERT_EQ(started.size(), 1);
    // The file has three lines, and the header is already taken off the total: 3 - 1 = 2. Position
    // and total in the last report agree, so a bar fed by them ends full.
    EXPECT_EQ(started.first().at(0).toLongLong(), 2);
    EXPECT_EQ(progress.first().at(0).toLongLong(), 0);
    EXPECT_EQ(progress.last().at(0).toLongLong(), 2);
    EXPECT_EQ(progress.last().at(1).toLongLong(), 2);
    EXPECT_EQ(r.result(), 2);
    EXPECT_EQ(
        scalar(*l.db, QStringLiteral("SELECT COUNT(*) FROM addresses WHERE email = 'head@example.com'")), 0);
}

// A long file is counted before the run: the count reports as it goes, so the window never waits
// for the whole pass without a word.
TEST(ContactImport, TheCountingPassReportsItsProgress)
{
    ListDb l = freshListDb();
    QByteArray bytes;
    // The file must be long enough for counting to take several slices; a short one could be
    // counted without a single report.
    for (int i = 0; i < 200000; ++i) {
        bytes += "user" + QByteArray::number(i) + "@example.com;Name " + QByteArray::number(i) + "\r\n";
    }
    const QString f = writeFile(QStringLiteral("counted.csv"), bytes);
    ContactApplier::Settings s;
    s.listId = l.listA;
    ContactImport::ImportRun r(*l.db, s,
        std::make_unique<ContactImport::CsvEntrySource>(
            f, QLatin1Char(';'), QStringLiteral("email=1;name=2"), 2, false));
    // A short slice makes the run hand control back often, so several reports come out while the
    // lines are still being counted.
    r.setSliceMs(2);
    std::vector<qint64> countedBeforeStart;
    bool started = false;
    QObject::connect(&r, &ContactImport::ImportRun::started, [&started] { started = true; });
    // Both passes use the same signal. What arrives before started belongs to the count, where the
    // total is not known yet and is sent as 0; later reports belong to applying and are ignored
    // here.
    QObject::connect(&r, &ContactImport::ImportRun::progress, [&](qint64 position, qint64 total, qint64) {
        if (!started) {
            EXPECT_EQ(total, 0);
            countedBeforeStart.push_back(position);
        }
    });
    QSignalSpy done(&r, &ContactImport::ImportRun::finished);
    r.start();
    ASSERT_TRUE(done.wait(60000));
    // Has to be an ASSERT: front() and back() below must not be called on an empty vector.
    ASSERT_GE(countedBeforeStart.size(), 2u) << "the count said nothing until its end";
    EXPECT_GT(countedBeforeStart.front(), 0);
    EXPECT_TRUE(std::is_sorted(countedBeforeStart.begin(), countedBeforeStart.end()));
    // An upper bound and not an equality, because the last report of the count may come before its
    // last line.
    EXPECT_LE(countedBeforeStart.back(), 200000);
    EXPECT_EQ(r.result(), 200000);
}

TEST(ContactImport, AStoppedRunKeepsWhatItAppliedAndCountsOnlyThat)
{
    ListDb l = freshListDb();
    QByteArray bytes;
    for (int i = 0; i < 100000; ++i) {
        bytes += "user" + QByteArray::number(i) + "@example.com;Name " + QByteArray::number(i) + "\r\n";
    }
    const QString f = writeFile(QStringLiteral("big.csv"), bytes);
    ContactApplier::Settings s;
    s.listId = l.listA;
    ContactImport::ImportRun r(*l.db, s,
        std::make_unique<ContactImport::CsvEntrySource>(
            f, QLatin1Char(';'), QStringLiteral("email=1;name=2"), 2, false));
    // Short slices give the loop below many chances to stop the run between its start and its end.
    r.setSliceMs(5);
    QSignalSpy progress(&r, &ContactImport::ImportRun::progress);
    QSignalSpy done(&r, &ContactImport::ImportRun::finished);
    r.start();
    // Stop once some entries are in, well before the end.
    while (r.isRunning() && r.position() < 3000) {
        // Waiting lets the event loop run, without which the import would not advance. The time
        // limit turns a stuck run into a failed test instead of an endless loop.
        ASSERT_TRUE(progress.wait(10000));
    }
    // If the run had already ended, stopping it would prove nothing about a partial import.
    ASSERT_TRUE(r.isRunning());
    r.stop();
    // No event loop runs between stop() and this line, so finished must have been sent from within
    // stop() itself, and once only.
    ASSERT_EQ(done.size(), 1);
    EXPECT_TRUE(r.wasStopped());
    const qint64 stored =
        scalar(*l.db, QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ?"), {l.listA});
    // Each line carries a different address and the list starts empty, so one applied line is one
    // stored contact and the result can be compared with the row count directly.
    EXPECT_EQ(r.result(), stored);
    EXPECT_GE(stored, 3000);
    EXPECT_LT(stored, 100000);
    // Another connection sees them: they are committed.
    auto other = vdb::Database::open(l.path);
    // A second connection does not see rows of a transaction still open on the first, so equal
    // counts show that stop() left nothing uncommitted.
    EXPECT_EQ(scalar(*other, QStringLiteral("SELECT COUNT(*) FROM addresses")), stored);
}

TEST(ContactImport, WhatTheExportWritesReadsBackExactly)
{
    ListDb l = freshListDb();
    // The export's form: quoted values with doubled quotes, notes escaped, CR LF, UTF-8, a header.
    const QString name = QStringLiteral(" O\"Brien; J\u00f6rg ");
    const QString notes = QStringLiteral("line one\r\nline\ttwo\nend \\ slash");
    // The carriage return, line feed and tab each become a backslash and a letter. The backslash
    // already in the text is followed by a blank, which forms none of these escapes, so it is
    // expected back unchanged.
    QString escaped = notes;
    escaped.replace(QLatin1String("\r"), QLatin1String("\\r"));
    escaped.replace(QLatin1String("\n"), QLatin1String("\\n"));
    escaped.replace(QLatin1String("\t"), QLatin1String("\\t"));
    // Takes its argument by value because replace() changes the string in place. An empty value
    // stays without quotes, while a single quote character becomes four: two around it and two for
    // itself.
    auto q = [](QString v) {
        return v.isEmpty()
            ? v
            : QLatin1Char('"') + v.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
    };
    // The name contains a semicolon, so in the first round its quotes must keep it from being
    // split; the other separators test the same content without that clash.
    for (QChar sep : {QLatin1Char(';'), QLatin1Char(','), QLatin1Char('\t'), QLatin1Char('|')}) {
        // The second contact has an empty name, notes and info and ends the file without a line
        // break, so its trailing separators alone must yield empty fields.
        const QString content = q(QStringLiteral("Name")) + sep + q(QStringLiteral("E-mail")) + sep
            + q(QStringLiteral("Notes")) + sep + q(QStringLiteral("Info")) + QStringLiteral("\r\n") + q(name)
            + sep + q(QStringLiteral("rt@example.com")) + sep + q(escaped) + sep + q(QStringLiteral("\""))
            + QStringLiteral("\r\n") + q(QString()) + sep + q(QStringLiteral("rt2@example.com")) + sep + sep;
        const QString f = writeFile(QStringLiteral("export.csv"), content.toUtf8());
        // Duplicates are skipped below, so contacts left from the round before would bring the
        // result down from 2 to 0.
        l.db->exec(QStringLiteral("DELETE FROM addresses"));
        EXPECT_EQ(runCsv(*l.db, l.listA, QStringLiteral("1"), f,
                      QStringLiteral("name=1;email=2;info1=4;notes=3"), true, false, true, sep),
            2);
        EXPECT_EQ(
            text(*l.db, QStringLiteral("SELECT name FROM addresses WHERE email = 'rt@example.com'")), name);
        EXPECT_EQ(
            text(*l.db, QStringLiteral("SELECT notes FROM addresses WHERE email = 'rt@example.com'")), notes);
        EXPECT_EQ(text(*l.db, QStringLiteral("SELECT info1 FROM addresses WHERE email = 'rt@example.com'")),
            QStringLiteral("\""));
        EXPECT_EQ(text(*l.db, QStringLiteral("SELECT name FROM addresses WHERE email = 'rt2@example.com'")),
            QString());
    }
}

// A quote left open must not reach beyond its own line. In the first two cases Bob's line is lost,
// but Carl and Dora are still added; in the second, Dora's own quotes would otherwise close Bob's
// and swallow the lines between. In the last case one byte that is not UTF-8 must neither lose its
// line nor change how the first name is decoded.
TEST(ContactImport, AFaultyLineCostsNoOtherContact)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QStringList emails;  // the list's addresses afterwards, in order
        QString firstName;  // the name of the first of them
    } cases[] = {
        {"an opening quote never closed",
            "Ann;ann@x.com\r\n\"Smith, Bob;bob@x.com\r\nCarl;carl@x.com\r\nDora;dora@x.com",
            {"ann@x.com", "carl@x.com", "dora@x.com"}, "Ann"},
        {"an opening quote closed by a later line's",
            "Ann;ann@x.com\n\"Smith, Bob;bob@x.com\nCarl;carl@x.com\n\"Dora\";dora@x.com",
            {"ann@x.com", "carl@x.com", "dora@x.com"}, "Ann"},
        {"blanks inside the quotes of the address", "\"Bob\";\" bob@x.com \"", {"bob@x.com"}, "Bob"},
        {"a UTF-8 mark and one byte that is no UTF-8",
            "\xEF\xBB\xBF"
            "Jos\xC3\xA9;jose@x.com\r\nRen\xE9;rene@x.com",
            {"jose@x.com", "rene@x.com"}, QStringLiteral("Jos\u00e9")},
    };
    for (const Case& c : cases) {
        ListDb l = freshListDb();
        const QString f = writeFile(QStringLiteral("faulty.csv"), c.bytes);
        // The number of expected addresses doubles as the expected result, since each of them is
        // new to the list.
        EXPECT_EQ(
            runCsv(*l.db, l.listA, QStringLiteral("1"), f, QStringLiteral("name=1;email=2")), c.emails.size())
            << c.name;
        QStringList emails;
        // Ordering by ID gives the order of insertion, which must follow the order of the lines.
        vdb::Statement st =
            l.db->prepare(QStringLiteral("SELECT email FROM addresses WHERE listID = ? ORDER BY ID"));
        st.bind(1, l.listA);
        while (st.next()) {
            emails << st.text(0);
        }
        EXPECT_EQ(emails, c.emails) << c.name;
        EXPECT_EQ(
            text(*l.db, QStringLiteral("SELECT name FROM addresses WHERE email = ?"), {c.emails.value(0)}),
            c.firstName)
            << c.name;
    }
}

// A source that gives two entries and then cannot be read on, as a file on a share that goes away.
class CutSource : public ContactImport::EntrySource
{
public:
    // Nothing has to be counted, so the run can go on to the entries at once.
    Step prepare(QElapsedTimer&, int) override { return Step::Done; }
    // One more than next() ever gives, so the source promises an entry that does not come.
    qint64 total() const override { return 3; }
    bool next(ContactImport::Entry* e, qint64* position) override
    {
        // A false return means no further entry; it does not tell an end from a break. That is
        // what readToEnd() is for.
        if (m_given == 2) {
            return false;
        }
        ++m_given;
        e->address = QStringLiteral("cut%1@x.com").arg(m_given);
        e->email = e->address;
        *position = m_given;
        return true;
    }
    // Turns false with the second entry given, so by the time next() refuses a third the source
    // already reports that it was cut off.
    bool readToEnd() const override { return m_given < 2; }
    QString errorString() const override { return QStringLiteral("Input/output error"); }

private:
    int m_given = 0;
};

TEST(ContactImport, ASourceCutOffWhileReadingKeepsWhatItGaveAndSaysSo)
{
    ListDb l = freshListDb();
    ContactApplier::Settings s;
    s.listId = l.listA;
    s.mode = ContactImport::Mode::Add;
    // The local name run hides the helper function run() for the rest of this test.
    ContactImport::ImportRun run(*l.db, s, std::make_unique<CutSource>());
    QSignalSpy finished(&run, &ContactImport::ImportRun::finished);
    run.start();
    // A source this small may be done before start() returns, and wait() would miss a signal
    // already sent, so the count is looked at first.
    ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
    // The result stays the number of contacts applied; the failure is told separately by
    // readFailed() and errorString().
    EXPECT_EQ(run.result(), 2);
    EXPECT_TRUE(run.readFailed());
    EXPECT_EQ(run.errorString(), QStringLiteral("Input/output error"));
    EXPECT_EQ(scalar(*l.db, QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ?"), {l.listA}), 2);

    // A source read to its end is no failure.
    ListDb m = freshListDb();
    const QString f = writeFile(QStringLiteral("whole.csv"), "a@x.com\r\nb@x.com");
    auto source = std::make_unique<ContactImport::CsvEntrySource>(
        f, QLatin1Char(';'), QStringLiteral("email=1"), 1, false);
    // The settings are used again for the second run, so they must point to the new database's own
    // list first.
    s.listId = m.listA;
    ContactImport::ImportRun whole(*m.db, s, std::move(source));
    QSignalSpy done(&whole, &ContactImport::ImportRun::finished);
    whole.start();
    ASSERT_TRUE(done.count() > 0 || done.wait(10000));
    EXPECT_EQ(whole.result(), 2);
    EXPECT_FALSE(whole.readFailed());
}

// A run of the whole CSV file `f` (e-mail in its first column) into list `listId`, ended.
std::unique_ptr<ContactImport::ImportRun> finishedCsvRun(vdb::Database& db, int listId, const QString& f)
{
    ContactApplier::Settings s;
    s.listId = listId;
    auto r = std::make_unique<ContactImport::ImportRun>(db, s,
        std::make_unique<ContactImport::CsvEntrySource>(
            f, QLatin1Char(';'), QStringLiteral("email=1"), 1, false));
    QSignalSpy done(r.get(), &ContactImport::ImportRun::finished);
    r->start();
    // An EXPECT because the ASSERT macros return without a value and cannot be used in a function
    // that returns one. A run that did not end is therefore still handed to the caller.
    EXPECT_TRUE(done.count() > 0 || done.wait(20000)) << "the run did not end";
    return r;
}

TEST(ContactImport, AnEntryTheStoreRefusesIsCountedAsAFailureAndTheRunGoesOn)
{
    ListDb l = freshListDb();
    // RAISE(ABORT) undoes the one INSERT and leaves the surrounding transaction open, so contacts
    // added before it stay and the run can carry on.
    l.db->execScript(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON addresses WHEN NEW.email = 'refused@example.com' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    const QString f =
        writeFile(QStringLiteral("f.csv"), "a@example.com\r\nrefused@example.com\r\nb@example.com\r\n");
    const auto r = finishedCsvRun(*l.db, l.listA, f);
    EXPECT_EQ(r->result(), 2) << "only what took effect";
    EXPECT_EQ(r->failures(), 1);
    EXPECT_EQ(scalar(*l.db, QStringLiteral("SELECT COUNT(*) FROM addresses")), 2);
}

// Another workstation reads the list while the batch would be committed, so the commit fails and
// the batch is rolled back. The failures count the entries whose change was lost, each once: not
// the lines that would have changed nothing, and not twice the one the store had refused already.
TEST(ContactImport, ABatchThatCannotBeCommittedCountsOnlyTheChangesItLost)
{
    ListDb l = freshListDb();
    addContact(*l.db, l.listA, QStringLiteral("present.a@example.com"));
    addContact(*l.db, l.listA, QStringLiteral("present.b@example.com"));
    l.db->execScript(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON addresses WHEN NEW.email = 'refused@example.com' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    const QString f = writeFile(QStringLiteral("busy.csv"),
        "new1@example.com\r\npresent.a@example.com\r\nrefused@example.com\r\nno address\r\n"
        "new2@example.com\r\nPresent.B@example.com\r\n");
    auto reader = vdb::Database::open(l.path);
    // Opening the transaction is not enough to block the writer; SQLite takes the shared lock with
    // the first read, which the count below performs.
    vdb::Transaction held(*reader);
    ASSERT_EQ(
        scalar(*reader, QStringLiteral("SELECT COUNT(*) FROM addresses")), 2);  // the reader's lock is taken

    // The run must end while the reader still holds its lock, so that its commit is the step that
    // fails.
    const auto r = finishedCsvRun(*l.db, l.listA, f);
    // Given back before the counts are read, as the lock has done its work once the run has ended.
    held.commit();
    EXPECT_EQ(r->result(), 0) << "nothing took effect";
    // Of the six lines, new1 and new2 were lost with the batch and one was refused by the trigger:
    // 2 + 1 = 3. The two contacts already present and the line without an address would have
    // changed nothing.
    EXPECT_EQ(r->failures(), 3) << "new1, the refused one and new2";
    EXPECT_EQ(scalar(*l.db, QStringLiteral("SELECT COUNT(*) FROM addresses")), 2);
}

TEST(ContactImport, ParsesTheMappingPattern)
{
    const ContactImport::Mapping m =
        ContactImport::parsePattern(QStringLiteral(" name =2;email=1;bogus=3;info1=x;notes=4;email=5"));
    // Six parts, of which two are dropped: bogus is no known field and info1 has no number. Both
    // e-mail entries stay in the list, although only the later one sets the e-mail column.
    ASSERT_EQ(m.entries.size(), 4u);
    // The blanks around the name in the pattern are gone.
    EXPECT_EQ(m.entries[0].field, QStringLiteral("name"));
    EXPECT_EQ(m.entries[0].column, 2);
    EXPECT_EQ(m.emailColumn, 5) << "the later entry counts";
    EXPECT_EQ(m.notesColumn, 4);
    // The position in the list selects the field and the value is its column. A 0 means the field
    // is not mapped, so it is left out together with its separator.
    EXPECT_EQ(ContactImport::buildPattern({1, 2}), QStringLiteral("name=1;email=2"));
    EXPECT_EQ(ContactImport::buildPattern({0, 2}), QStringLiteral("email=2"));
    EXPECT_EQ(ContactImport::buildPattern({}), QString());
}

}  // namespace
