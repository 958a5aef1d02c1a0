// What the export writes, the import reads back: a list exported with every field, each of the
// four separators, through the real import run into an empty list gives the same contacts.
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>

#include <algorithm>

#include "ContactApplier.h"
#include "ContactCsvExport.h"
#include "CsvEntrySource.h"
#include "Database.h"
#include "ImportRun.h"
#include "Schema.h"
#include "TestEnvironment.h"

namespace {

using namespace ContactCsv;

// Reads one list as sorted text, one string per contact with its 18 cells joined in SELECT order.
// The query has no ORDER BY, so the sort makes two lists comparable whatever order their rows come
// in. The ID is left out because a copied contact gets its own.
QStringList contactsOf(vdb::Database& db, int listId)
{
    QStringList rows;
    auto st = db.prepare(
        QStringLiteral("SELECT email, name, info1, info2, info3, info4, info5, info6, info7, info8, info9,"
                       " info10, info11, info12, info13, subscrdate, notes, active FROM addresses"
                       " WHERE listID = ?"));
    st.bind(1, listId);
    while (st.next()) {
        QStringList cells;
        // The index is compared with the ContactCsv column constants, so the SELECT must keep
        // subscrdate at SubscrDate and active at Active.
        for (int i = 0; i < 18; ++i) {
            QString v = st.text(i);
            if (i == SubscrDate) {
                // "2013-01-10 00:40:59" is cut to "2013-01-10 00:40", so the seconds stored below
                // do not count as a difference.
                v = v.left(16);  // the file holds the minute
            }
            if (i == Active) {
                v = st.integer(i) != 0 ? QStringLiteral("1") : QStringLiteral("0");
            }
            cells << v;
        }
        rows << cells.join(QLatin1Char('|'));
    }
    rows.sort();
    return rows;
}

TEST(ExportImportRoundTrip, EverySeparatorGivesBackTheSameContacts)
{
    const QString folder = TestEnvironment::newFolder(QStringLiteral("rt"));
    const QString path = folder + QStringLiteral("/list.db");
    Schema::createFile(path, Schema::Kind::List);
    auto db = vdb::Database::open(path);
    db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('from', 'F')"));
    const int from = int(db->lastInsertId());
    db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('to', 'T')"));
    const int to = int(db->lastInsertId());

    // The second value holds a semicolon, a comma, a bar and a tab at once, so a pass using one of
    // these as separator meets it inside a cell.
    const QStringList awkward = {QStringLiteral("say \"hi\""), QStringLiteral("a;b,c|d\te"),
        QStringLiteral(" padded "), QStringLiteral("Zoë Šťastná 東京"), QStringLiteral("\""),
        QStringLiteral("=1+2"), QStringLiteral("back\\slash")};
    QString sql = QStringLiteral("INSERT INTO addresses (listID, email, name, subscrdate, notes, active");
    for (int i = 1; i <= 13; ++i) {
        sql += QStringLiteral(", info%1").arg(i);
    }
    sql += QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?") + QStringLiteral(", ?").repeated(13)
        + QStringLiteral(")");
    auto st = db->prepare(sql);
    for (int c = 0; c < 40; ++c) {
        st.reset();
        st.bind(1, from);
        st.bind(2, QStringLiteral("contact%1@example.com").arg(c));
        st.bind(3, awkward[c % awkward.size()] + QString::number(c));
        // The remainders keep each part to one digit and the date valid: contact 11 gets
        // 2013-03-11 01:41:59.
        st.bind(
            4, QStringLiteral("2013-0%1-1%2 0%3:4%4:59").arg(1 + c % 9).arg(c % 10).arg(c % 10).arg(c % 10));
        // Contacts 0, 3, 6 up to 39 get a note with both CRLF and a bare LF inside; the others get
        // Null.
        st.bind(
            5, c % 3 == 0 ? QVariant(QStringLiteral("line one\r\nline\ttwo\nend \\ %1").arg(c)) : QVariant());
        st.bind(6, c % 4 != 0);
        for (int k = 1; k <= 13; ++k) {
            // The info fields take parameters 7 to 19. For contact 0, info5 and info10 are Null,
            // info1 gets awkward[1] and info7 wraps round to awkward[0].
            st.bind(6 + k, (c + k) % 5 == 0 ? QVariant() : QVariant(awkward[(c + k) % awkward.size()]));
        }
        st.exec();
    }
    const QStringList original = contactsOf(*db, from);
    // Without this check, two empty lists would pass the comparison at the end.
    ASSERT_EQ(original.size(), 40);

    std::vector<int> columns;
    QStringList pattern;
    for (int c = 0; c < ColumnCount; ++c) {
        columns.push_back(c);
        // The pattern numbers file columns from 1, while the export's column list counts from 0.
        pattern << QStringLiteral("%1=%2").arg(QLatin1String(fieldName(c))).arg(c + 1);
    }
    for (char sep : Separators) {
        ContactCsvExport::Options o;
        o.path = folder + QStringLiteral("/export.csv");
        o.separator = sep;
        o.columns = columns;
        o.header = true;
        for (int c = 0; c < ColumnCount; ++c) {
            o.captions << QStringLiteral("Field %1").arg(c);
        }
        o.listID = from;
        ContactCsvExport job(*db, o);
        ASSERT_EQ(job.runToEnd(), 40) << int(sep);

        // Contacts left from the previous separator would otherwise mix with this pass and could
        // hide a failed import.
        db->exec(QStringLiteral("DELETE FROM addresses WHERE listID = ?"), {to});
        ContactImport::ContactApplier::Settings s;
        s.listId = to;
        ContactImport::ImportRun run(*db, s,
            std::make_unique<ContactImport::CsvEntrySource>(
                o.path, QLatin1Char(sep), pattern.join(QLatin1Char(';')), ColumnCount, true));
        // The spy must exist before start(), because the run may finish inside that call. wait()
        // only sees later signals, hence the count is tested first.
        QSignalSpy done(&run, &ContactImport::ImportRun::finished);
        run.start();
        ASSERT_TRUE(done.count() > 0 || done.wait(20000)) << int(sep);
        // The file has 41 records with its header, so 40 also shows that the captions did not
        // become a contact.
        EXPECT_EQ(run.result(), 40) << "separator " << int(sep) << " " << run.errorString().toStdString();
        const QStringList back = contactsOf(*db, to);
        EXPECT_EQ(back, original) << "separator " << int(sep);
    }
}

}  // namespace
