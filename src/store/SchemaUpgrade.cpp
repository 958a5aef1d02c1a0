#include "SchemaUpgrade.h"

#include <QRegularExpression>
#include <QStringList>

#include <memory>
#include <vector>

#include "Database.h"
#include "DbConnections.h"
#include "DbErrors.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "Schema.h"
#include "TableDefinition.h"

namespace Module1 {

namespace {

using vdb::Database;
using vdb::DbError;

const QString kNow = QStringLiteral("datetime('now','localtime')");

// A column the upgrade adds when it is missing. `dflt` is the default the column must have
// afterwards, also when it existed already; empty: the upgrade sets no default.
struct Addition
{
    QString table;
    QString column;
    QString type;  // the column's type and constraints when it is added
    QString dflt;
};

QString yesNo(bool dflt)
{
    return dflt ? QStringLiteral("INTEGER NOT NULL DEFAULT 1") : QStringLiteral("INTEGER NOT NULL DEFAULT 0");
}

std::vector<Addition> additions()
{
    const QString text = QStringLiteral("TEXT");
    std::vector<Addition> a = {
        {"bounce_pop3", "SSL", yesNo(false), ""},
        {"pop3", "fullbody", yesNo(false), ""},
        {"pop3", "slower", yesNo(false), ""},
        {"pop3", "SSL", yesNo(false), ""},
        {"smtp", "pausemsg", text, ""},
        {"smtp", "encoding", "INTEGER DEFAULT 0", "0"},
        {"smtp", "xmailertext", text, ""},
        {"smtp", "xmailertype", "INTEGER DEFAULT 1", "1"},
        {"smtp", "connections", "TEXT DEFAULT '10'", "'10'"},
        {"smtp", "retries", text, ""},
        {"smtp", "retriespause", text, ""},
        {"smtp", "retrydirect", yesNo(true), "1"},
        {"smtp", "retrysmtp", yesNo(true), "1"},
        {"smtp", "domaintext", text, ""},
        {"smtp", "domaintype", "INTEGER DEFAULT 1", "1"},
        {"smtp", "sendername", text, ""},
        {"smtp", "SSL", yesNo(false), ""},
        {"smtp", "replyto", text, ""},
    };
    for (int n = 0; n <= 9; ++n) {
        a.push_back({"smtp", QStringLiteral("headername%1").arg(n), text, ""});
        a.push_back({"smtp", QStringLiteral("headervalue%1").arg(n), text, ""});
    }
    const std::vector<Addition> rest = {
        {"smtp", "deliverynotification", yesNo(false), ""},
        {"smtp", "highpriority", yesNo(false), ""},
        {"smtp", "listunsubscribe", yesNo(false), ""},
        {"smtp", "portnumber", text, ""},
        {"pop3", "keepunrecognized", yesNo(false), ""},
        {"bounce_pop3", "keepunrecognized", yesNo(false), ""},
        {"pop3", "portnumber", text, ""},
        {"bounce_pop3", "portnumber", text, ""},
        {"addresses", "enabled", yesNo(true), "1"},
        {"addresses", "notes", text, ""},
        {"addresses", "hasnotes", yesNo(false), "0"},
        // SQLite adds no column whose default is not a constant: the column comes without one
        // and the table is rebuilt with it below.
        {"addresses", "subscrdate", "DATETIME", kNow},
        {"clip", "enabled", yesNo(true), "1"},
        {"clip", "notes", text, ""},
        {"clip", "hasnotes", yesNo(false), "0"},
        {"clip", "subscrdate", "DATETIME", kNow},
    };
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
}

QString normalisedDefault(QString e)
{
    e = e.trimmed();
    while (e.startsWith(QLatin1Char('(')) && e.endsWith(QLatin1Char(')'))) {
        e = e.mid(1, e.size() - 2).trimmed();
    }
    e.remove(QLatin1Char(' '));
    return e.toLower();
}

// Runs one step; a failure leaves out only that step's effect, as its savepoint is rolled back.
template <typename F> bool step(Database& db, F&& f)
{
    try {
        db.exec(QStringLiteral("SAVEPOINT upgrade_step"));
    } catch (const DbError&) {
        return false;
    }
    try {
        f();
        db.exec(QStringLiteral("RELEASE upgrade_step"));
        return true;
    } catch (const DbError&) {
        try {
            db.exec(QStringLiteral("ROLLBACK TO upgrade_step"));
            db.exec(QStringLiteral("RELEASE upgrade_step"));
        } catch (const DbError&) {
        }
        return false;
    }
}

// True when the column was added now.
bool addColumn(Database& db, const QString& table, const QString& column, const QString& type)
{
    if (!db.tableExists(table) || db.columnExists(table, column)) {
        return false;
    }
    return step(db, [&] {
        db.exec(QStringLiteral("ALTER TABLE ") + TableDefinition::quote(table)
            + QStringLiteral(" ADD COLUMN ") + TableDefinition::quote(column) + QLatin1Char(' ') + type);
    });
}

// Gives every column of the additions the default it must have, also a column that an older
// release made without it. SQLite changes a default only by rebuilding the table: once per table.
void setDefaults(Database& db)
{
    QStringList defaultsToSet;  // "table\ncolumn\nexpression"
    for (const Addition& a : additions()) {
        if (a.dflt.isEmpty() || !db.columnExists(a.table, a.column)) {
            continue;
        }
        try {
            const TableDefinition def = TableDefinition::read(db, a.table);
            if (normalisedDefault(def.defaultExpression(a.column)) != normalisedDefault(a.dflt)) {
                defaultsToSet << a.table + QLatin1Char('\n') + a.column + QLatin1Char('\n') + a.dflt;
            }
        } catch (const DbError&) {
            // An unreadable definition keeps its defaults; the rest of the upgrade goes on.
        }
    }
    QStringList tables;
    for (const QString& d : defaultsToSet) {
        const QString t = d.section(QLatin1Char('\n'), 0, 0);
        if (!tables.contains(t)) {
            tables << t;
        }
    }
    for (const QString& t : tables) {
        step(db, [&] {
            TableDefinition def = TableDefinition::read(db, t);
            for (const QString& d : defaultsToSet) {
                if (d.section(QLatin1Char('\n'), 0, 0) == t) {
                    def.setDefault(d.section(QLatin1Char('\n'), 1, 1), d.section(QLatin1Char('\n'), 2));
                }
            }
            def.rebuild(db);
        });
    }
}

// A file of the current release made before the look-ups by address had their second index gets
// it here, once; nothing else is written at this release. When the file is busy, read-only or
// full, the index waits for the next start: nothing is lost meanwhile, the look-ups stay right and
// read the list's contacts instead.
void addUnusualAddressIndex(Database& db)
{
    try {
        if (!db.tableExists(QStringLiteral("addresses"))
            || db.scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index'"
                                        " AND name = 'addresses_ix_listID_email_unusual'"))
                   .isValid()) {
            return;
        }
        // Another user reading the file at this moment does not hold up the start for long.
        db.scalar(QStringLiteral("PRAGMA busy_timeout = 500"));
        db.exec(Schema::unusualAddressIndex());
    } catch (const DbError&) {
    }
}

void failureExit()
{
    DialogService::show(
        DialogService::Icon::None, QStringLiteral("Unable to update database..."), QMessageBox::Ok);
}

FixDbOutcome lockedByAnotherUser(
    const QString& path, const DbError& e, const std::function<bool()>& chooseAnotherPath)
{
    if (Release2::ProcessDbError(3262, Release2::ItemType::SchemaUpgrade, path)) {
        const bool other = chooseAnotherPath ? chooseAnotherPath() : false;
        return other ? FixDbOutcome::Reload : FixDbOutcome::Stop;
    }
    DialogService::show(DialogService::Icon::Warning, e.text(), QMessageBox::Ok);
    return FixDbOutcome::Stop;
}

}  // namespace

FixDbOutcome FixDB(const QString& PercorsoDB, const std::function<bool()>& chooseAnotherPath)
{
    VBW_PROC("Module1", "FixDB", VBW_ARG(PercorsoDB));
    const int target = Schema::ListRelease;
    std::unique_ptr<Database> db;
    try {
        db = PwdOpenDb(PercorsoDB, false);
        const QVariant release = db->scalar(QStringLiteral("SELECT dbrelease FROM settings LIMIT 1"));
        if (!release.isValid() || release.isNull()) {
            db.reset();
            failureExit();
            return FixDbOutcome::EndAtOnce;
        }
        if (release.toLongLong() >= target) {
            addUnusualAddressIndex(*db);
            return FixDbOutcome::Continue;
        }
        db.reset();
        db = PwdOpenDb(PercorsoDB, true);
    } catch (const DbError&) {
        db.reset();
        failureExit();
        return FixDbOutcome::EndAtOnce;
    }

    // The whole upgrade is one transaction: a failure of the file or the process half-way leaves
    // the old release intact, and the next start runs the upgrade again.
    std::unique_ptr<vdb::Transaction> tx;
    try {
        tx = std::make_unique<vdb::Transaction>(*db, vdb::Transaction::Kind::Exclusive);
    } catch (const DbError& e) {
        if (e.jetNumber() == vdb::JetError::TableLocked) {
            return lockedByAnotherUser(PercorsoDB, e, chooseAnotherPath);
        }
        failureExit();
        return FixDbOutcome::EndAtOnce;
    }

    // The marker table and its field for this release.
    if (!db->tableExists(QStringLiteral("releases"))) {
        step(*db,
            [&] { db->exec(QStringLiteral("CREATE TABLE releases (releases INTEGER NOT NULL DEFAULT 0)")); });
    }
    const QString marker = QStringLiteral("rel%1").arg(target);
    if (db->tableExists(QStringLiteral("releases"))
        && !db->columnExists(QStringLiteral("releases"), marker)) {
        try {
            db->exec(QStringLiteral("ALTER TABLE releases ADD COLUMN ") + marker
                + QStringLiteral(" INTEGER NOT NULL DEFAULT 0"));
        } catch (const DbError& e) {
            if (e.jetNumber() == vdb::JetError::TableLocked) {
                tx.reset();
                return lockedByAnotherUser(PercorsoDB, e, chooseAnotherPath);
            }
        }
    }

    if (!db->tableExists(QStringLiteral("bounce_pop3"))) {
        step(*db, [&] {
            db->execScript(
                QStringLiteral("CREATE TABLE bounce_pop3 (address TEXT COLLATE NOCASE, server TEXT, username "
                               "TEXT, password TEXT,"
                               " save INTEGER NOT NULL DEFAULT 0, \"delete\" INTEGER NOT NULL DEFAULT 0,"
                               " hard INTEGER NOT NULL DEFAULT 1, soft INTEGER NOT NULL DEFAULT 0,"
                               " undetermined INTEGER NOT NULL DEFAULT 0, timeout TEXT, listID INTEGER);\n"
                               "CREATE INDEX bounce_pop3_ix_listID ON bounce_pop3 (listID);\n"));
        });
    }
    if (!db->tableExists(QStringLiteral("bounce_messages"))) {
        step(*db, [&] {
            db->execScript(QStringLiteral(
                "CREATE TABLE bounce_messages (messageID TEXT, uniqueID TEXT, listID INTEGER);\n"
                "CREATE INDEX bounce_messages_ix_messageID ON bounce_messages (messageID);\n"
                "CREATE INDEX bounce_messages_ix_uniqueID ON bounce_messages (uniqueID);\n"
                "CREATE INDEX bounce_messages_ix_listID ON bounce_messages (listID);\n"));
        });
    }

    bool newRetryDirect = false;
    bool newRetrySmtp = false;
    bool newEnabled = false;
    for (const Addition& a : additions()) {
        const bool added = addColumn(*db, a.table, a.column, a.type);
        if (a.table == QLatin1String("smtp") && a.column == QLatin1String("retrydirect")) {
            newRetryDirect = added;
        } else if (a.table == QLatin1String("smtp") && a.column == QLatin1String("retrysmtp")) {
            newRetrySmtp = added;
        } else if (a.table == QLatin1String("addresses") && a.column == QLatin1String("enabled")) {
            newEnabled = added;
        }
    }

    // The look-ups of the later releases: a list's contacts by address, the mailbox caches.
    step(*db, [&] { db->exec(Schema::unusualAddressIndex()); });
    for (const char* sql :
        {"CREATE INDEX IF NOT EXISTS addresses_ix_listID_email ON addresses (listID, email COLLATE NOCASE)",
            "CREATE INDEX IF NOT EXISTS pop3_ix_listID ON pop3 (listID)",
            "CREATE INDEX IF NOT EXISTS pop3_ix_address ON pop3 (address COLLATE NOCASE)",
            "CREATE INDEX IF NOT EXISTS oldmessages_ix_messageID ON oldmessages (messageID)",
            "CREATE INDEX IF NOT EXISTS oldmessages_ix_uniqueID ON oldmessages (uniqueID)",
            "CREATE INDEX IF NOT EXISTS oldmessages_ix_uniqueID_nocase ON oldmessages (uniqueID COLLATE "
            "NOCASE)",
            "CREATE INDEX IF NOT EXISTS oldmessages_ix_messageID_nocase ON oldmessages (messageID COLLATE "
            "NOCASE)",
            "CREATE INDEX IF NOT EXISTS bounce_messages_ix_listID_uniqueID ON bounce_messages (listID, "
            "uniqueID COLLATE NOCASE)",
            "CREATE INDEX IF NOT EXISTS bounce_messages_ix_listID_messageID ON bounce_messages (listID, "
            "messageID COLLATE NOCASE)"}) {
        step(*db, [&] { db->exec(QLatin1String(sql)); });
    }

    if (!db->tableExists(QStringLiteral("blacklist"))) {
        step(*db, [&] { db->exec(QStringLiteral("CREATE TABLE blacklist (addresses TEXT, domains TEXT)")); });
    }
    step(*db, [&] {
        if (!db->scalar(QStringLiteral("SELECT 1 FROM blacklist LIMIT 1")).isValid()) {
            db->exec(QStringLiteral("INSERT INTO blacklist (addresses, domains) VALUES ('', '')"));
        }
    });

    // Settings of the sending row that an older release did not have; only what is missing.
    struct Fill
    {
        const char* column;
        bool textEmpty;  // empty means Null or ''; otherwise Null only
        QVariant value;
    };
    const Fill fills[] = {
        {"pausemsg", true, QStringLiteral("0")},
        {"encoding", false, 0},
        {"xmailertext", true, QString("")},
        {"xmailertype", false, 1},
        {"connections", true, QStringLiteral("10")},
        {"retries", true, QStringLiteral("1")},
        {"retriespause", true, QStringLiteral("1")},
        {"domaintype", false, 1},
        {"replyto", true, QString("")},
    };
    const QString firstSmtp = QStringLiteral(" WHERE rowid = (SELECT MIN(rowid) FROM smtp)");
    for (const Fill& f : fills) {
        step(*db, [&] {
            const QString c = TableDefinition::quote(QLatin1String(f.column));
            const QString cond = f.textEmpty ? QStringLiteral("(%1 IS NULL OR %1 = '')").arg(c)
                                             : QStringLiteral("%1 IS NULL").arg(c);
            db->exec(QStringLiteral("UPDATE smtp SET ") + c + QStringLiteral(" = ?") + firstSmtp
                    + QStringLiteral(" AND ") + cond,
                {f.value});
        });
    }
    // An upgraded file retries failed messages by direct delivery but not through the server.
    if (newRetryDirect) {
        step(*db, [&] { db->exec(QStringLiteral("UPDATE smtp SET retrydirect = 1") + firstSmtp); });
    }
    if (newRetrySmtp) {
        step(*db, [&] { db->exec(QStringLiteral("UPDATE smtp SET retrysmtp = 0") + firstSmtp); });
    }
    // Every contact that existed before may be sent to.
    if (newEnabled) {
        step(*db, [&] { db->exec(QStringLiteral("UPDATE addresses SET enabled = 1")); });
    }

    bool ok = true;
    const std::pair<const char*, const char*> widen[] = {
        {"smtp", "sender"},
        {"smtp", "block"},
        {"smtp", "pause"},
        {"smtp", "timeout"},
        {"smtp", "pausemsg"},
        {"smtp", "connections"},
        {"smtp", "retries"},
        {"smtp", "retriespause"},
        {"lists", "name"},
    };
    for (const auto& [t, f] : widen) {
        ok = UpdateFieldSize(*db, QLatin1String(t), QLatin1String(f), 255) && ok;
    }
    // The defaults come after the widening, which makes a column anew without its default: an
    // older file whose connections column was narrow would otherwise lose the default of 10, and
    // only the next run would give it back.
    setDefaults(*db);
    ok = CheckField(*db, QStringLiteral("blacklist"), QStringLiteral("addresses")) && ok;
    ok = CheckField(*db, QStringLiteral("blacklist"), QStringLiteral("domains")) && ok;
    if (ok) {
        ok = step(*db, [&] {
            db->exec(QStringLiteral(
                         "UPDATE settings SET dbrelease = ? WHERE rowid = (SELECT MIN(rowid) FROM settings)"),
                {target});
        });
    }
    try {
        tx->commit();
    } catch (const DbError&) {
        // Nothing was changed; the next start runs the upgrade again.
    }
    return FixDbOutcome::Continue;
}

bool UpdateFieldSize(Database& fDB, const QString& Tablename, const QString& Fieldname, int Fieldsize)
{
    VBW_PROC(
        "Module1", "UpdateFieldSize", VBW_ARG(Tablename), VBW_ARG(Fieldname), VBW_ARG(qint64(Fieldsize)));
    TableDefinition def;
    try {
        def = TableDefinition::read(fDB, Tablename);
    } catch (const DbError&) {
        return false;
    }
    if (!def.hasColumn(Fieldname)) {
        return false;
    }
    if (def.definedSize(Fieldname) >= Fieldsize) {
        return true;
    }
    // A text column of its own type, keeping a collation the column had; values that were
    // numbers become their text.
    QString column = def.definition(Fieldname);
    static const QRegularExpression collate(
        QStringLiteral("\\bCOLLATE\\s+\\w+"), QRegularExpression::CaseInsensitiveOption);
    const QString keep = collate.match(column).captured(0);
    def.setDefinition(Fieldname,
        TableDefinition::quote(Fieldname) + QStringLiteral(" TEXT")
            + (keep.isEmpty() ? QString() : QLatin1Char(' ') + keep));
    return step(fDB, [&] {
        def.rebuild(fDB);
        // The copy holds every value as text, also those of a former number column.
        fDB.exec(QStringLiteral("UPDATE ") + TableDefinition::quote(Tablename) + QStringLiteral(" SET ")
            + TableDefinition::quote(Fieldname) + QStringLiteral(" = CAST(")
            + TableDefinition::quote(Fieldname) + QStringLiteral(" AS TEXT) WHERE ")
            + TableDefinition::quote(Fieldname) + QStringLiteral(" IS NOT NULL"));
    });
}

bool CheckField(Database& fDB, const QString& Tablename, const QString& Fieldname)
{
    VBW_PROC("Module1", "CheckField", VBW_ARG(Tablename), VBW_ARG(Fieldname));
    try {
        // SQLite reads a double-quoted name that is no column as a text constant, so the field's
        // existence is asked for first.
        if (!fDB.columnExists(Tablename, Fieldname)) {
            return false;
        }
        vdb::Statement st = fDB.prepare(QStringLiteral("SELECT ") + TableDefinition::quote(Fieldname)
            + QStringLiteral(" FROM ") + TableDefinition::quote(Tablename) + QStringLiteral(" LIMIT 1"));
        return st.next();
    } catch (const DbError&) {
        return false;
    }
}

}  // namespace Module1
