/*
 * Builds the SQLite databases of a data folder and brings older history and schedule files up to
 * the present layout. createFreshFolder makes the subfolders and has createFile build each
 * database under a temporary name, which then moves into place; createFile opens the new file and
 * hands it to the create method of its kind. The history and schedule creators finish by running
 * their own upgrade method inside the same transaction, so a new file and an upgraded one gain
 * later columns by the same statements. The upgrade methods look for what is there before they
 * change it and can therefore run again on a file that is up to date.
 */
#include "Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include "Database.h"

namespace {

// The columns of a contact, as the contacts table and the contact clipboard share them. The
// column order follows the delivered database of the desktop program.
QString contactColumns()
{
    // Gives only the column list; the caller adds the CREATE TABLE line and the closing bracket,
    // so the last column has no comma. NOCASE makes comparisons ignore case for the ASCII letters
    // only. AUTOINCREMENT keeps SQLite from giving the ID of a deleted contact to a later one. An
    // insert that leaves out `subscrdate` gets the local time of the insert, not UTC.
    return QStringLiteral("  name TEXT COLLATE NOCASE,\n"
                          "  email TEXT COLLATE NOCASE,\n"
                          "  ID INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                          "  info1 TEXT COLLATE NOCASE,\n"
                          "  info2 TEXT COLLATE NOCASE,\n"
                          "  listID INTEGER,\n"
                          "  info3 TEXT COLLATE NOCASE,\n"
                          "  info4 TEXT COLLATE NOCASE,\n"
                          "  info5 TEXT COLLATE NOCASE,\n"
                          "  info6 TEXT COLLATE NOCASE,\n"
                          "  info7 TEXT COLLATE NOCASE,\n"
                          "  info8 TEXT COLLATE NOCASE,\n"
                          "  active INTEGER NOT NULL DEFAULT 1,\n"
                          "  enabled INTEGER NOT NULL DEFAULT 1,\n"
                          "  notes TEXT,\n"
                          "  hasnotes INTEGER NOT NULL DEFAULT 0,\n"
                          "  subscrdate DATETIME DEFAULT (datetime('now','localtime')),\n"
                          "  info9 TEXT COLLATE NOCASE,\n"
                          "  info10 TEXT COLLATE NOCASE,\n"
                          "  info11 TEXT COLLATE NOCASE,\n"
                          "  info12 TEXT COLLATE NOCASE,\n"
                          "  info13 TEXT COLLATE NOCASE\n");
}

// Columns of the one settings row for sending. Several numbers, such as `pause`, `timeout` and
// `portnumber`, are TEXT columns, so SQLite stores them as text and compares them as text: '9'
// sorts after '10'. The columns that createListDb does not name in its insert start with the
// defaults given here.
QString smtpColumns()
{
    QString s = QStringLiteral("  server TEXT,\n"
                               "  username TEXT,\n"
                               "  password TEXT,\n"
                               "  auth INTEGER NOT NULL DEFAULT 0,\n"
                               "  relay INTEGER NOT NULL DEFAULT 1,\n"
                               "  dns TEXT,\n"
                               "  specialdns INTEGER NOT NULL DEFAULT 0,\n"
                               "  sender TEXT,\n"
                               "  block TEXT,\n"
                               "  pause TEXT,\n"
                               "  timeout TEXT,\n"
                               "  pausemsg TEXT,\n"
                               "  encoding INTEGER DEFAULT 0,\n"
                               "  xmailertext TEXT,\n"
                               "  xmailertype INTEGER DEFAULT 1,\n"
                               "  connections TEXT DEFAULT '10',\n"
                               "  retries TEXT,\n"
                               "  retriespause TEXT,\n"
                               "  retrydirect INTEGER NOT NULL DEFAULT 1,\n"
                               "  retrysmtp INTEGER NOT NULL DEFAULT 1,\n"
                               "  domaintext TEXT,\n"
                               "  domaintype INTEGER DEFAULT 1,\n"
                               "  sendername TEXT,\n"
                               "  SSL INTEGER NOT NULL DEFAULT 0,\n"
                               "  replyto TEXT,\n");
    // arg replaces both places marked %1, so each pass adds one pair: n = 0 gives headername0 and
    // headervalue0, and the ten passes give twenty columns. Each piece ends in a comma because the
    // next block continues the list.
    for (int n = 0; n <= 9; ++n) {
        s += QStringLiteral("  headername%1 TEXT,\n  headervalue%1 TEXT,\n").arg(n);
    }
    s += QStringLiteral("  deliverynotification INTEGER NOT NULL DEFAULT 0,\n"
                        "  highpriority INTEGER NOT NULL DEFAULT 0,\n"
                        "  listunsubscribe INTEGER NOT NULL DEFAULT 0,\n"
                        "  portnumber TEXT\n");
    return s;
}

}  // namespace

QString Schema::unusualAddress()
{
    // More bytes than characters: something beyond ASCII. The blanks are those SameAddress drops
    // below 0x80; the ones above it are beyond ASCII already.
    return QStringLiteral(
        "(length(CAST(email AS BLOB)) > length(email) OR trim(email, char(9, 10, 11, 12, 13, 32)) <> email)");
}

// A partial index: only rows that meet unusualAddress are in it, so it stays small when few do.
// SQLite uses such an index only for a query whose own condition implies the index's, so a query
// should take its text from unusualAddress too. IF NOT EXISTS goes by the name alone: after a
// change of the condition, a file that has the index keeps the old one unless it is dropped first.
QString Schema::unusualAddressIndex()
{
    return QStringLiteral(
               "CREATE INDEX IF NOT EXISTS addresses_ix_listID_email_unusual ON addresses (listID, email)"
               " WHERE ")
        + unusualAddress();
}

// Expects an empty database, since the plain CREATE TABLE statements fail on a table that exists.
// Tables, indexes and first rows share one transaction, so no other connection sees the tables
// without the rows that readers such as FieldNames::readRow rely on.
void Schema::createListDb(vdb::Database& db)
{
    vdb::Transaction tx(db, vdb::Transaction::Kind::Exclusive);
    db.execScript(
        QStringLiteral("CREATE TABLE settings (dbrelease INTEGER);\n"
                       "CREATE TABLE releases (releases INTEGER NOT NULL DEFAULT 0,"
                       " rel1016 INTEGER NOT NULL DEFAULT 0);\n"
                       "CREATE TABLE lists (ID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT COLLATE NOCASE,"
                       " code TEXT);\n"));
    // `addresses` and `clip` take the same column text, so a change in contactColumns reaches both
    // and their columns stay in the same order. Each table still counts its own IDs.
    db.execScript(QStringLiteral("CREATE TABLE addresses (\n") + contactColumns() + QStringLiteral(");\n"));
    db.execScript(QStringLiteral("CREATE TABLE clip (\n") + contactColumns() + QStringLiteral(");\n"));
    db.execScript(QStringLiteral(
        // The recipient query and the duplicate search read a list's contacts by address; the
        // index's first column serves lookups by list alone.
        "CREATE INDEX addresses_ix_listID_email ON addresses (listID, email COLLATE NOCASE);\n"));
    // Has to follow the creation of `addresses`, which it names.
    db.exec(unusualAddressIndex());
    db.execScript(
        QStringLiteral("CREATE TABLE fieldnames (name TEXT, email TEXT, info1 TEXT, info2 TEXT, info3 TEXT,"
                       " info4 TEXT, info5 TEXT, info6 TEXT, info7 TEXT, info8 TEXT, info9 TEXT, info10 TEXT,"
                       " info11 TEXT, info12 TEXT, info13 TEXT);\n"));
    db.execScript(QStringLiteral("CREATE TABLE smtp (\n") + smtpColumns() + QStringLiteral(");\n"));
    // An index serves a comparison only under its own collation. That is why `uniqueID` and
    // `messageID`, whose columns compare by exact bytes, have NOCASE indexes beside the plain
    // ones; a query must ask for NOCASE to use them. `delete` is an SQL keyword and needs its
    // quotes in each statement that names the column.
    db.execScript(QStringLiteral(
        "CREATE TABLE pop3 (listID INTEGER, address TEXT COLLATE NOCASE, server TEXT,"
        " username TEXT, password TEXT, save INTEGER NOT NULL DEFAULT 1, timeout INTEGER DEFAULT 30,"
        " fullbody INTEGER NOT NULL DEFAULT 0, slower INTEGER NOT NULL DEFAULT 0,"
        " SSL INTEGER NOT NULL DEFAULT 0, keepunrecognized INTEGER NOT NULL DEFAULT 0,"
        " portnumber TEXT);\n"
        "CREATE INDEX pop3_ix_listID ON pop3 (listID);\n"
        // A request finds the lists of its recipient by their request address.
        "CREATE INDEX pop3_ix_address ON pop3 (address COLLATE NOCASE);\n"
        "CREATE TABLE bounce_pop3 (address TEXT COLLATE NOCASE, server TEXT, username TEXT,"
        " password TEXT, save INTEGER NOT NULL DEFAULT 1, \"delete\" INTEGER NOT NULL DEFAULT 0,"
        " hard INTEGER NOT NULL DEFAULT 1, soft INTEGER NOT NULL DEFAULT 0,"
        " undetermined INTEGER NOT NULL DEFAULT 0, timeout TEXT DEFAULT '30', listID INTEGER,"
        " SSL INTEGER NOT NULL DEFAULT 0, keepunrecognized INTEGER NOT NULL DEFAULT 0,"
        " portnumber TEXT);\n"
        "CREATE INDEX bounce_pop3_ix_listID ON bounce_pop3 (listID);\n"
        "CREATE TABLE bounce_messages (messageID TEXT, uniqueID TEXT, listID INTEGER);\n"
        "CREATE INDEX bounce_messages_ix_messageID ON bounce_messages (messageID);\n"
        "CREATE INDEX bounce_messages_ix_uniqueID ON bounce_messages (uniqueID);\n"
        "CREATE INDEX bounce_messages_ix_listID ON bounce_messages (listID);\n"
        // The bounce download's look-ups: one list's rows by UID or Message-ID, letter case ignored.
        "CREATE INDEX bounce_messages_ix_listID_uniqueID ON bounce_messages (listID, uniqueID COLLATE "
        "NOCASE);\n"
        "CREATE INDEX bounce_messages_ix_listID_messageID ON bounce_messages (listID, messageID COLLATE "
        "NOCASE);\n"
        "CREATE TABLE oldmessages (messageID TEXT, uniqueID TEXT);\n"
        "CREATE INDEX oldmessages_ix_messageID ON oldmessages (messageID);\n"
        "CREATE INDEX oldmessages_ix_uniqueID ON oldmessages (uniqueID);\n"
        // The request download's look-ups, letter case ignored.
        "CREATE INDEX oldmessages_ix_uniqueID_nocase ON oldmessages (uniqueID COLLATE NOCASE);\n"
        "CREATE INDEX oldmessages_ix_messageID_nocase ON oldmessages (messageID COLLATE NOCASE);\n"
        "CREATE TABLE blacklist (addresses TEXT, domains TEXT);\n"));

    // The one rows the program takes as current.
    db.exec(QStringLiteral("INSERT INTO settings (dbrelease) VALUES (?)"), {ListRelease});
    // The values are bound by position and follow the column order of FieldNames::Row. The row
    // itself must exist: FieldNames::readRow throws when the table is empty.
    db.exec(QStringLiteral(
                "INSERT INTO fieldnames (name, email, info1, info2, info3, info4, info5, info6, info7,"
                " info8, info9, info10, info11, info12, info13) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
                " ?, ?, ?, ?)"),
        {QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("Info1"), QStringLiteral("Info2"),
            QStringLiteral("Info3"), QStringLiteral("Info4"), QStringLiteral("Info5"),
            QStringLiteral("Info6"), QStringLiteral("Info7"), QStringLiteral("Info8"),
            QStringLiteral("Info9"), QStringLiteral("Info10"), QStringLiteral("Info11"),
            QStringLiteral("Info12"), QStringLiteral("Info13")});
    // Sixteen columns and sixteen values, matched by position: `block` starts at 100, `pause` at
    // 0, `timeout` at 60, `pausemsg` at 0, `retries` and `retriespause` at 1, and `portnumber` at
    // 25. Columns not named here take their defaults from smtpColumns, for example 1 for `relay`
    // and '10' for `connections`; the header pairs have no default and start as NULL.
    db.exec(QStringLiteral("INSERT INTO smtp (server, username, password, dns, sender, block, pause, timeout,"
                           " pausemsg, xmailertext, retries, retriespause, domaintext, sendername, replyto,"
                           " portnumber) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {QString(""), QString(""), QString(""), QString(""), QString(""), QStringLiteral("100"),
            QStringLiteral("0"), QStringLiteral("60"), QStringLiteral("0"), QString(""), QStringLiteral("1"),
            QStringLiteral("1"), QString(""), QString(""), QString(""), QStringLiteral("25")});
    db.exec(QStringLiteral("INSERT INTO blacklist (addresses, domains) VALUES (?, ?)"),
        {QString(""), QString("")});
    tx.commit();
}

// Like createListDb, expects an empty database and does all its work in one exclusive transaction.
void Schema::createHelperDb(vdb::Database& db)
{
    vdb::Transaction tx(db, vdb::Transaction::Kind::Exclusive);
    QString adv = QStringLiteral(
        "CREATE TABLE advancedsettings (ID INTEGER PRIMARY KEY AUTOINCREMENT, subscribesubj TEXT,"
        " unsubscribesubj TEXT, unsubscribemsg TEXT");
    // Adds defval1 to defval15. The text so far ends without a comma or closing bracket, so each
    // pass brings its own leading comma and the bracket follows after the loop.
    for (int n = 1; n <= 15; ++n) {
        adv += QStringLiteral(", defval%1 TEXT").arg(n);
    }
    adv += QStringLiteral(");\n");
    db.execScript(adv);
    db.execScript(
        QStringLiteral("CREATE TABLE bounceformats (ID INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT,"
                       " subject TEXT, headername1 TEXT, headercontent1 TEXT, headername2 TEXT,"
                       " headercontent2 TEXT, body TEXT, exclude TEXT, hard INTEGER NOT NULL DEFAULT 1);\n"
                       "CREATE TABLE smtpprofiles (ID INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT,"
                       " server TEXT, portnumber TEXT, auth INTEGER NOT NULL DEFAULT 0, username TEXT,"
                       " password TEXT, SSL INTEGER NOT NULL DEFAULT 0);\n"
                       "CREATE TABLE pop3profiles (ID INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT,"
                       " address TEXT, server TEXT, portnumber TEXT, username TEXT, password TEXT,"
                       " SSL INTEGER NOT NULL DEFAULT 0);\n"));
    // These eight tables have the same shape: an ID, a title and the snapshot as one text. The
    // name is put into the statement with arg because SQLite takes bound values only for data, not
    // for table names; that is fit for the fixed names in this list, not for outside text.
    for (const char* t : {"snapsend", "snappop3", "snapbounce", "snapblack", "snapquery", "snapsettings",
             "snapimport", "snapimportoe"}) {
        db.execScript(QStringLiteral("CREATE TABLE %1 (ID INTEGER PRIMARY KEY AUTOINCREMENT,"
                                     " title TEXT, snapshot TEXT);\n")
                          .arg(QLatin1String(t)));
    }
    // The delivered row: empty keywords and link text make their readers use the built-in ones.
    db.exec(QStringLiteral("INSERT INTO advancedsettings (subscribesubj, unsubscribesubj, unsubscribemsg)"
                           " VALUES (?, ?, ?)"),
        {QString(""), QString(""), QString("")});
    tx.commit();
}

namespace {

// Each table of a history database with its indexes, as a new file gets it; a file that lost one
// gets it again the same way.
struct HistoryTable
{
    // Has to equal the table name inside `script`. With a different name missingHistoryTables
    // would report the table as gone each time, and upgradeHistoryDb would run the script again
    // and fail on the table that exists.
    const char* name;
    // One or more statements, run as a whole: the table first, then the indexes that need it.
    const char* script;
};
// A column added only to these scripts reaches new files and tables that are made again, but not
// existing tables; those need a step of their own in upgradeHistoryDb. `reason` is handled
// entirely by such a step and is therefore not listed here. `IDmailing` and `IDaddress` are plain
// numbers without a foreign key, so SQLite does not tie these rows to the mailing or the contact,
// and the address is kept as text in the row itself.
const HistoryTable kHistoryTables[] = {
    {"history_mailings",
        "CREATE TABLE history_mailings (ID INTEGER PRIMARY KEY AUTOINCREMENT, date DATETIME,"
        " title TEXT, listname TEXT, listcode TEXT, pop3mail TEXT,"
        " complete INTEGER NOT NULL DEFAULT 0);\n"
        "CREATE INDEX history_mailings_ix_date ON history_mailings (date);\n"},
    {"history_addresses",
        "CREATE TABLE history_addresses (ID INTEGER PRIMARY KEY AUTOINCREMENT,"
        " IDmailing INTEGER, IDaddress INTEGER, email TEXT COLLATE NOCASE,"
        " sent INTEGER NOT NULL DEFAULT 0, outcome INTEGER NOT NULL DEFAULT 0);\n"
        "CREATE INDEX history_addresses_ix_mailing ON history_addresses (IDmailing, IDaddress);\n"
        "CREATE INDEX history_addresses_ix_email ON history_addresses (email COLLATE NOCASE);\n"},
};

}  // namespace

// The scripts make the tables, and the upgrade then adds what they leave out.
void Schema::createHistoryDb(vdb::Database& db)
{
    vdb::Transaction tx(db, vdb::Transaction::Kind::Exclusive);
    for (const HistoryTable& t : kHistoryTables) {
        db.execScript(QString::fromLatin1(t.script));
    }
    // On this new file no table is missing and `outcome` is there already, so the call adds the
    // `reason` column and the two indexes that start with `IDmailing` and continue with `sent` or
    // `outcome`. It runs before the commit, so the file never shows the layout halfway.
    upgradeHistoryDb(db);
    tx.commit();
}

// Only looks and changes nothing. The names come back in the order of kHistoryTables, and the list
// is empty when the database is complete.
QStringList Schema::missingHistoryTables(vdb::Database& db)
{
    QStringList missing;
    for (const HistoryTable& t : kHistoryTables) {
        if (!db.tableExists(QString::fromLatin1(t.name))) {
            missing << QString::fromLatin1(t.name);
        }
    }
    return missing;
}

// The steps depend on their order: tables first, then columns, then the indexes on those columns.
// The method starts no transaction of its own, which lets createHistoryDb call it inside one; a
// caller that wants all steps or none has to provide the transaction.
QStringList Schema::upgradeHistoryDb(vdb::Database& db)
{
    // A table that is gone is made again, empty; the tables still there keep their rows.
    const QStringList missing = missingHistoryTables(db);
    // This has to come before the column steps, because ALTER TABLE fails when `history_addresses`
    // is not there.
    for (const HistoryTable& t : kHistoryTables) {
        if (missing.contains(QString::fromLatin1(t.name))) {
            db.execScript(QString::fromLatin1(t.script));
        }
    }
    // Files of older releases know only `sent`: their sent rows become outcome Sent, the rest stay
    // pending, which is what a completion run needs to find them.
    if (!db.columnExists(QStringLiteral("history_addresses"), QStringLiteral("outcome"))) {
        // A row with sent = 1 gets outcome 1, and a row with sent = 0 keeps the default 0. The
        // update belongs to the run that adds the column; repeated later, it would overwrite other
        // outcomes recorded since then. SQLite accepts a NOT NULL column in ALTER TABLE only with
        // a default that is not NULL.
        db.execScript(
            QStringLiteral("ALTER TABLE history_addresses ADD COLUMN outcome INTEGER NOT NULL DEFAULT 0;\n"
                           "UPDATE history_addresses SET outcome = 1 WHERE sent <> 0;\n"));
    }
    // The server's answer that refused a recipient for good.
    if (!db.columnExists(QStringLiteral("history_addresses"), QStringLiteral("reason")))
        db.execScript(QStringLiteral("ALTER TABLE history_addresses ADD COLUMN reason TEXT;\n"));
    // The last index names `outcome`, so it can be made only after the step above has added that
    // column. The one on mailing, `sent` and `email` also holds the address, so a query for the
    // addresses of a mailing by sent state can be answered from the index without reading the
    // table.
    db.execScript(QStringLiteral("CREATE INDEX IF NOT EXISTS history_addresses_ix_email"
                                 " ON history_addresses (email COLLATE NOCASE);\n"
                                 "CREATE INDEX IF NOT EXISTS history_addresses_ix_mailing_sent"
                                 " ON history_addresses (IDmailing, sent, email);\n"
                                 "CREATE INDEX IF NOT EXISTS history_addresses_ix_mailing_outcome"
                                 " ON history_addresses (IDmailing, outcome);\n"));
    // Names the tables that were missing before this run; they exist again now but have lost their
    // rows, which the caller could not tell from the database any more.
    return missing;
}

// The script leaves out `failed`; the upgrade adds it before the commit. ALTER TABLE appends, so
// `failed` is the last column in new and upgraded files alike.
void Schema::createScheduleDb(vdb::Database& db)
{
    vdb::Transaction tx(db, vdb::Transaction::Kind::Exclusive);
    db.execScript(QStringLiteral(
        "CREATE TABLE schedule_mailings (ID INTEGER PRIMARY KEY AUTOINCREMENT, mailingtitle TEXT,"
        " title TEXT, date DATETIME, listID INTEGER, listcode TEXT, listname TEXT,"
        " sendsettings TEXT, started INTEGER NOT NULL DEFAULT 0,"
        " enabled INTEGER NOT NULL DEFAULT 1);\n"
        "CREATE INDEX schedule_mailings_ix_started ON schedule_mailings (started);\n"));
    upgradeScheduleDb(db);
    tx.commit();
}

// Needs `schedule_mailings` to exist; unlike the history upgrade it does not make a lost table
// again.
void Schema::upgradeScheduleDb(vdb::Database& db)
{
    // A launch that found no message marks its row, which stays started, as failed.
    if (!db.columnExists(QStringLiteral("schedule_mailings"), QStringLiteral("failed"))) {
        // Rows that are already there read as 0, so no earlier launch counts as failed.
        db.exec(QStringLiteral("ALTER TABLE schedule_mailings ADD COLUMN failed INTEGER NOT NULL DEFAULT 0"));
    }
}

// A single statement, which SQLite carries out completely or not at all, so no transaction is
// opened here.
void Schema::createLockDb(vdb::Database& db)
{
    db.execScript(QStringLiteral("CREATE TABLE users (UserID TEXT, Action TEXT, Timestamp DATETIME);\n"));
}

// Builds one new database at `path` and closes it on return, when `db` goes out of scope. If a
// step throws, the file stays behind, and a second call with the same path is refused until it has
// been removed; createFreshFolder does that at the start of each build.
void Schema::createFile(const QString& path, Kind kind)
{
    // Checked before opening, so that the create scripts never run against a database that already
    // holds data.
    if (QFileInfo::exists(path)) {
        throw std::runtime_error("database file exists already: " + path.toStdString());
    }
    auto db = vdb::Database::open(path, QString(), vdb::OpenMode::Create);
    // There is no default branch: a new Kind needs a case here, or its file would be opened and
    // left without tables.
    switch (kind) {
    case Kind::List:
        createListDb(*db);
        break;
    case Kind::Helper:
        createHelperDb(*db);
        break;
    case Kind::History:
        createHistoryDb(*db);
        break;
    case Kind::Schedule:
        createScheduleDb(*db);
        break;
    case Kind::Lock:
        createLockDb(*db);
        break;
    }
}

// Meant for a folder whose databases may be replaced: any of the five that exists is deleted once
// its successor is built. The databases are made one after another, and an exception ends the
// loop, so those already moved into place stay and the remaining ones are untouched.
void Schema::createFreshFolder(const QString& folder)
{
    QDir root(folder);
    // mkpath also answers true for a folder that exists, so running this on a partly made folder
    // is no error. The folders must be there before the loop below, because opening a database
    // does not create its directory.
    for (const char* sub : {"data", "history", "schedule", "template"}) {
        if (!root.mkpath(QLatin1String(sub))) {
            throw std::runtime_error(
                "cannot create folder " + root.filePath(QLatin1String(sub)).toStdString());
        }
    }
    struct Item
    {
        // Path below `folder`, with a forward slash, which Qt accepts on each platform.
        const char* rel;
        Kind kind;
    };
    const Item items[] = {{"data/list.db", Kind::List}, {"data/helper.db", Kind::Helper},
        {"history/history.db", Kind::History}, {"schedule/schedule.db", Kind::Schedule},
        {"vllock.db", Kind::Lock}};
    for (const Item& it : items) {
        // For "data/list.db" the build goes to "data/list.db.new", with "data/list.db.new-lock" as
        // the lock file beside it. Both names lie in the same directory, so the rename does not
        // have to copy between drives.
        const QString path = root.filePath(QLatin1String(it.rel));
        // A database is written beside its place and renamed over it, so a failed build never
        // leaves a half-made file where the program looks for it.
        const QString tmp = path + QStringLiteral(".new");
        // A file left by an earlier failed build has to go first, since createFile throws when its
        // path exists.
        QFile::remove(tmp);
        QFile::remove(tmp + QStringLiteral("-lock"));
        createFile(tmp, it.kind);
        // The database is closed by now, and only the main file is renamed; a lock file left under
        // the temporary name would stay behind for good.
        QFile::remove(tmp + QStringLiteral("-lock"));
        // QFile::rename does not overwrite and answers false when the target exists, so the old
        // database is removed first. This happens only after the new one has been built, so a
        // failed build leaves the old file in place.
        QFile::remove(path);
        if (!QFile::rename(tmp, path)) {
            throw std::runtime_error("cannot move " + tmp.toStdString() + " to " + path.toStdString());
        }
    }
}
