/*
 * Reads and changes lists and contacts with SQL on one connection, m_db. Nearly all searches for
 * an address within a list share the condition built by sameAddressIn(), so that counting,
 * deleting, unsubscribing and resubscribing agree on which contacts have the same address. Changes
 * to a selection of contacts go through forIdBlocks(), inside a transaction that the calling
 * method opens or finds open. Some methods return a prepared statement instead of a result; the
 * caller then steps it, after binding the values that are still open in the order the SQL numbers
 * them.
 */
#include "ContactsRepository.h"

#include <algorithm>

#include "ContactNotes.h"
#include "Database.h"
#include "ErrorTrap.h"
#include "Schema.h"
#include "TableDefinition.h"

namespace Store {

namespace {

// Year first and fixed widths make the order of the texts the order of the times. Fractions of a
// second are cut off: 5 March 2024, 9:07 gives "2024-03-05 09:07:00".
QString stamp(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// For callers that cannot go on without the row, such as contactEmail(); readContact() and
// contactNotes() return nullopt instead.
[[noreturn]] void contactGone()
{
    throw vdb::DbError(0, vdb::JetError::RecordDeleted, QStringLiteral("The contact no longer exists."));
}

// The contacts of the list bound at ?`listParam` whose address is the same as the one bound at
// ?`addressParam`. The plain addresses (ASCII, no blank at either end) are their key but for the
// case of A-Z, so the NOCASE index finds them by the key; the others are few, and their partial
// index lists them; the collation decides for both. Without the partial index (a file its upgrade
// could not reach yet) the answer is the same, read from every contact of the list.
QString sameAddressIn(int listParam, int addressParam)
{
    // The numbered parameters let one bound value serve twice: sameAddressIn(1, 2) uses ?1 and ?2
    // in two places each, yet the caller binds two values. UNION ALL may bring an ID twice without
    // harm, as IN only asks whether it is there. The last comparison is needed for both halves,
    // since the second one brings all the unusual addresses of the list, whatever address was
    // asked for.
    return QStringLiteral(
        "ID IN (SELECT ID FROM addresses WHERE listID = ?%1 AND email = ADDRESSKEY(?%2) COLLATE NOCASE"
        " UNION ALL SELECT ID FROM addresses WHERE listID = ?%1 AND %3)"
        " AND email = ?%2 COLLATE SAMEADDRESS")
        .arg(QString::number(listParam), QString::number(addressParam), Schema::unusualAddress());
}

// The condition of quick unsubscribe, its values added to `values`.
QString quickCondition(const QString& address, std::optional<int> listId, std::vector<QVariant>& values)
{
    // `values` may already hold entries, so the numbers come from its size after adding.
    // quickUnsubscribeCount() starts empty and gets list ?1 and address ?2; quickUnsubscribe() has
    // put its time stamp in first, so the size is 3 and the list is ?2, the address ?3.
    if (listId) {
        values.emplace_back(*listId);
        values.emplace_back(address);
        const int list = int(values.size()) - 1;
        return sameAddressIn(list, list + 1) + QStringLiteral(" AND active <> 0");
    }
    // Without a list the address is looked for in every list, and its number is simply the new
    // size of `values`.
    values.emplace_back(address);
    return QStringLiteral("email = ?%1 COLLATE SAMEADDRESS AND active <> 0").arg(values.size());
}

// The columns a caller names, each quoted: a name is an identifier, never SQL, and one the table
// does not have fails the statement ("no such column"). Where SQLite would take a quoted name it
// does not know for a text (a result column), the table's name goes before it.
QString columnList(
    const QStringList& columns, const QString& before = QString(), const QString& after = QString())
{
    QStringList quoted;
    for (const QString& c : columns) {
        // `before` and `after` stay outside the quotes. With " = ?" as `after` the result is a SET
        // list with one mark for each column, in the order of `columns`, which is also the order
        // for binding.
        quoted << before + TableDefinition::quote(c) + after;
    }
    return quoted.join(QStringLiteral(", "));
}

QString marks(qsizetype n)
{
    // marks(3) is "?, ?, ?", 7 characters, within the 9 reserved; marks(0) is empty.
    QString m;
    m.reserve(int(n) * 3);
    for (qsizetype i = 0; i < n; ++i) {
        m += i ? QStringLiteral(", ?") : QStringLiteral("?");
    }
    return m;
}

// `sql` prepared with the list's ID bound to its one value.
vdb::Statement forList(vdb::Database& db, const QString& sql, qint64 listId)
{
    vdb::Statement st = db.prepare(sql);
    st.bind(1, listId);
    return st;
}

}  // namespace

std::vector<ContactsRepository::ListRow> ContactsRepository::lists()
{
    VBW_PROC("ContactsRepository", "lists");
    std::vector<ListRow> rows;
    vdb::Statement st = m_db.prepare(QStringLiteral("SELECT ID, name FROM lists ORDER BY ID"));
    while (st.next()) {
        rows.push_back(ListRow{int(st.integer(0)), st.text(1)});
    }
    return rows;
}

bool ContactsRepository::listExists(qint64 listId)
{
    VBW_PROC("ContactsRepository", "listExists", VBW_ARG(listId));
    // Selecting the constant 1 lets isValid() tell a found row from none, whatever the columns of
    // the row hold.
    return m_db.scalar(QStringLiteral("SELECT 1 FROM lists WHERE ID = ?"), {listId}).isValid();
}

QString ContactsRepository::listName(qint64 listId)
{
    VBW_PROC("ContactsRepository", "listName", VBW_ARG(listId));
    // An ID of 0 or less is answered without a query. A list that does not exist gives an empty
    // text as well, so the result does not show whether the list is there.
    if (listId <= 0)
        return QString();
    return m_db.scalar(QStringLiteral("SELECT name FROM lists WHERE ID = ?"), {listId}).toString();
}

QString ContactsRepository::listCode(qint64 listId)
{
    VBW_PROC("ContactsRepository", "listCode", VBW_ARG(listId));
    if (listId <= 0)
        return QString();
    return m_db.scalar(QStringLiteral("SELECT code FROM lists WHERE ID = ?"), {listId}).toString();
}

// The row goes in with empty texts first, because the name and code may be made from the ID, which
// is known only after the insert. `naming` runs while the write lock is held: other writers wait
// for it, and it must not begin a transaction on this connection.
int ContactsRepository::createList(const std::function<ListNaming(int id)>& naming)
{
    VBW_PROC("ContactsRepository", "createList");
    vdb::Transaction tx(m_db, vdb::Transaction::Kind::Immediate);
    m_db.exec(QStringLiteral("INSERT INTO lists (name, code) VALUES (?, ?)"), {QString(), QString()});
    // Read before `naming` runs, as another insert on this connection would change it.
    const int id = int(m_db.lastInsertId());
    const ListNaming n = naming(id);
    m_db.execOneRow(QStringLiteral("UPDATE lists SET name = ?, code = ? WHERE ID = ?"), {n.name, n.code, id});
    tx.commit();
    return id;
}

void ContactsRepository::renameList(int listId, const QString& name)
{
    VBW_PROC("ContactsRepository", "renameList", VBW_ARG(name));
    m_db.execOneRow(QStringLiteral("UPDATE lists SET name = ? WHERE ID = ?"), {name, listId});
}

void ContactsRepository::setListCode(int listId, const QString& code)
{
    VBW_PROC("ContactsRepository", "setListCode", VBW_ARG(code));
    m_db.execOneRow(QStringLiteral("UPDATE lists SET code = ? WHERE ID = ?"), {code, listId});
}

void ContactsRepository::deleteList(int listId)
{
    VBW_PROC("ContactsRepository", "deleteList");
    // Only the row in lists is named here; contacts and mailbox rows whose list is gone are what
    // removeOrphans() deletes.
    m_db.execOneRow(QStringLiteral("DELETE FROM lists WHERE ID = ?"), {listId});
}

QString ContactsRepository::subscriptionAddress(qint64 listId)
{
    VBW_PROC("ContactsRepository", "subscriptionAddress", VBW_ARG(listId));
    if (listId <= 0)
        return QString();
    return m_db
        .scalar(QStringLiteral("SELECT address FROM pop3 WHERE listID = ? ORDER BY rowid LIMIT 1"), {listId})
        .toString();
}

qint64 ContactsRepository::contactCount(qint64 listId)
{
    VBW_PROC("ContactsRepository", "contactCount", VBW_ARG(listId));
    return m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ?"), {listId})
        .toLongLong();
}

qint64 ContactsRepository::contactCountUpTo(qint64 listId, qint64 cap)
{
    VBW_PROC("ContactsRepository", "contactCountUpTo", VBW_ARG(listId), VBW_ARG(cap));
    // The inner LIMIT ends the reading early, so a long list costs no more than `cap` rows. With a
    // cap of 1000, a list of 250 contacts gives 250 and one of 50000 gives 1000; a result equal to
    // `cap` therefore means "that many or more".
    return m_db
        .scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM addresses WHERE listID = ? LIMIT ?)"),
            {listId, cap})
        .toLongLong();
}

qint64 ContactsRepository::sendableCount(qint64 listId)
{
    VBW_PROC("ContactsRepository", "sendableCount", VBW_ARG(listId));
    // The condition must stay the same as in sendableContacts(), or the count and the rows will
    // disagree. A NULL in `active` or `enabled` keeps the contact out, since NULL <> 0 is not
    // true.
    return m_db
        .scalar(QStringLiteral(
                    "SELECT COUNT(*) FROM addresses WHERE active <> 0 AND enabled <> 0 AND listID = ?"),
            {listId})
        .toLongLong();
}

vdb::Statement ContactsRepository::sendableContacts(qint64 listId)
{
    VBW_PROC("ContactsRepository", "sendableContacts", VBW_ARG(listId));
    return forList(m_db,
        QStringLiteral("SELECT ID, email FROM addresses WHERE active <> 0 AND enabled <> 0 AND listID = ? "
                       "ORDER BY email ASC"),
        listId);
}

vdb::Statement ContactsRepository::contactEmails(qint64 listId)
{
    VBW_PROC("ContactsRepository", "contactEmails", VBW_ARG(listId));
    // Unlike sendableContacts() this includes unsubscribed and disabled contacts, and the rows
    // have no promised order.
    return forList(m_db, QStringLiteral("SELECT email FROM addresses WHERE listID = ?"), listId);
}

// The caller binds `count` IDs from position 1 on. In a row, ID is column 0, email 1, name 2, and
// infoN is column N + 2, so info13 is column 15. Rows come in no promised order and an ID without
// a contact gives none, so results must be matched by column 0, not by position.
vdb::Statement ContactsRepository::mergeFieldsByIds(int count)
{
    VBW_PROC("ContactsRepository", "mergeFieldsByIds", VBW_ARG(count));
    QString columns = QStringLiteral("email, name");
    for (int i = 1; i <= 13; ++i)
        columns += QStringLiteral(", info%1").arg(i);
    // One mark is there even for a count of 0; left unbound it is NULL, which matches no ID.
    QString marks = QStringLiteral("?");
    for (int i = 1; i < count; ++i)
        marks += QStringLiteral(", ?");
    return m_db.prepare(QStringLiteral("SELECT ID, ") + columns
        + QStringLiteral(" FROM addresses WHERE ID IN (") + marks + QChar(')'));
}

bool ContactsRepository::emailTaken(qint64 listId, const QString& email, qint64 exceptId)
{
    VBW_PROC("ContactsRepository", "emailTaken", VBW_ARG(listId), VBW_ARG(email), VBW_ARG(exceptId));
    // ?3 leaves out the contact being edited, which may keep its own address. For a new contact
    // `exceptId` must be an ID that no contact has.
    return m_db
        .scalar(QStringLiteral("SELECT 1 FROM addresses WHERE ") + sameAddressIn(1, 2)
                + QStringLiteral(" AND ID <> ?3 LIMIT 1"),
            {listId, email, exceptId})
        .isValid();
}

// The text of Schema::unusualAddress() is put after NOT in one half and between ANDs in the other,
// so it has to hold together as one condition in both places. If NOT were dropped, an unusual
// address that also matches by its key would be counted twice.
ContactsRepository::Holders ContactsRepository::holders(qint64 listId, const QString& address)
{
    VBW_PROC("ContactsRepository", "holders", VBW_ARG(listId), VBW_ARG(address));
    // Kept by the connection: a download asks it for every request.
    // The two halves of sameAddressIn() apart, without the list of IDs SQLite would build for
    // each look-up: the plain addresses found by their key, and the others by their partial
    // index; a contact is counted in one half only.
    static const QString sql = QStringLiteral(
        "SELECT COUNT(*), COALESCE(SUM(active <> 0), 0) FROM ("
        "SELECT active FROM addresses WHERE listID = ?1 AND email = ADDRESSKEY(?2) COLLATE NOCASE"
        " AND NOT %1 AND email = ?2 COLLATE SAMEADDRESS"
        " UNION ALL SELECT active FROM addresses WHERE listID = ?1 AND %1"
        " AND email = ?2 COLLATE SAMEADDRESS)")
                                   .arg(Schema::unusualAddress());
    vdb::KeptStatement st(m_db, sql);
    st->bind(1, listId).bind(2, address);
    Holders h;
    // Counting without GROUP BY gives one row even when nothing matches; SUM is NULL then, which
    // COALESCE turns into 0. As active <> 0 is 1 or 0, three contacts with active 1, 0 and 1 give
    // 3 contacts and 2 subscribed.
    if (st->next()) {
        h.contacts = st->integer(0);
        h.subscribed = st->integer(1);
    }
    return h;
}

qint64 ContactsRepository::deleteByAddress(qint64 listId, const QString& address)
{
    VBW_PROC("ContactsRepository", "deleteByAddress", VBW_ARG(listId), VBW_ARG(address));
    // Can remove several contacts, as nothing here limits the match to one row.
    return m_db.exec(QStringLiteral("DELETE FROM addresses WHERE ") + sameAddressIn(1, 2), {listId, address});
}

qint64 ContactsRepository::unsubscribeByAddress(qint64 listId, const QString& address)
{
    VBW_PROC("ContactsRepository", "unsubscribeByAddress", VBW_ARG(listId), VBW_ARG(address));
    // Contacts that are already unsubscribed are matched and counted too; the prepared Deactivate
    // statement leaves them out by its test of `active`.
    return m_db.exec(
        QStringLiteral("UPDATE addresses SET active = 0 WHERE ") + sameAddressIn(1, 2), {listId, address});
}

qint64 ContactsRepository::resubscribeByAddress(qint64 listId, const QString& address, const QVariant& date)
{
    VBW_PROC("ContactsRepository", "resubscribeByAddress", VBW_ARG(listId), VBW_ARG(address));
    // The date is ?1, so the list and the address move on to ?2 and ?3, in the order of the values
    // below. Contacts that are still subscribed get the new date as well.
    return m_db.exec(
        QStringLiteral("UPDATE addresses SET active = 1, subscrdate = ?1 WHERE ") + sameAddressIn(2, 3),
        {date, listId, address});
}

// What the caller binds depends on the case. Count, Delete and Deactivate take list and address as
// 1 and 2. Resubscribe takes date, list, address and the ID to leave out as 1 to 4;
// ResubscribeKeepDate has no date, so the same values are 1 to 3.
vdb::Statement ContactsRepository::prepare(ByAddress which)
{
    VBW_PROC("ContactsRepository", "prepare");
    switch (which) {
    case ByAddress::Count:
        return m_db.prepare(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE ") + sameAddressIn(1, 2));
    case ByAddress::Resubscribe:
        // The test active = 0 keeps the date of contacts that never left, and keeps them out of
        // the number of changed rows.
        return m_db.prepare(QStringLiteral("UPDATE addresses SET active = 1, subscrdate = ?1 WHERE ")
            + sameAddressIn(2, 3) + QStringLiteral(" AND active = 0 AND ID <> ?4"));
    case ByAddress::ResubscribeKeepDate:
        return m_db.prepare(QStringLiteral("UPDATE addresses SET active = 1 WHERE ") + sameAddressIn(1, 2)
            + QStringLiteral(" AND active = 0 AND ID <> ?3"));
    case ByAddress::Delete:
        return m_db.prepare(QStringLiteral("DELETE FROM addresses WHERE ") + sameAddressIn(1, 2));
    case ByAddress::Deactivate:
        return m_db.prepare(QStringLiteral("UPDATE addresses SET active = 0 WHERE ") + sameAddressIn(1, 2)
            + QStringLiteral(" AND active <> 0"));
    }
    // Reached only by a value that none of the cases names.
    throw vdb::DbError(0, vdb::JetError::Generic, QStringLiteral("Unknown statement."));
}

vdb::Statement ContactsRepository::prepareAdd(const QStringList& columns)
{
    VBW_PROC("ContactsRepository", "prepareAdd", VBW_ARG(columns.join(QLatin1Char(','))));
    // The values are bound in the order of `columns`, one for each, and the statement can be run
    // again for the next contact.
    return m_db.prepare(QStringLiteral("INSERT INTO addresses (%1) VALUES (%2)")
                            .arg(columnList(columns), marks(columns.size())));
}

qint64 ContactsRepository::addContact(const QStringList& columns, const std::vector<QVariant>& values)
{
    VBW_PROC("ContactsRepository", "addContact");
    // Kept by the connection: a download adds a contact for every new subscriber, always with
    // the same columns, so the text of the last one is kept too (by thread: it is only a text).
    thread_local QStringList lastColumns;
    thread_local QString lastSql;
    // The test for an empty text matters on the first call of a thread: an empty `columns` would
    // equal the still empty lastColumns, and no SQL would be built.
    if (lastSql.isEmpty() || columns != lastColumns) {
        lastSql = QStringLiteral("INSERT INTO addresses (%1) VALUES (%2)")
                      .arg(columnList(columns), marks(columns.size()));
        lastColumns = columns;
    }
    vdb::KeptStatement st(m_db, lastSql);
    st->bindAll(values);
    st->exec();
    // Must follow the insert directly, since the connection keeps only the ID of its latest one.
    return m_db.lastInsertId();
}

void ContactsRepository::updateContact(
    qint64 id, const QStringList& columns, const std::vector<QVariant>& values)
{
    VBW_PROC("ContactsRepository", "updateContact", VBW_ARG(id));
    std::vector<QVariant> all = values;
    // The mark for the ID comes after the SET list, so the ID goes last: with two columns their
    // values are bound at 1 and 2 and the ID at 3. `values` needs one entry for each column, in
    // the same order, and an empty `columns` makes no valid SQL.
    all.emplace_back(id);
    m_db.execOneRow(QStringLiteral("UPDATE addresses SET %1 WHERE ID = ?")
                        .arg(columnList(columns, QString(), QStringLiteral(" = ?"))),
        all);
}

std::optional<std::vector<QString>> ContactsRepository::readContact(qint64 id, const QStringList& columns)
{
    VBW_PROC("ContactsRepository", "readContact", VBW_ARG(id));
    vdb::Statement st = m_db.prepare(QStringLiteral("SELECT %1 FROM addresses WHERE ID = ?")
                                         .arg(columnList(columns, QStringLiteral("addresses."))));
    st.bind(1, id);
    if (!st.next()) {
        return std::nullopt;
    }
    std::vector<QString> out;
    out.reserve(size_t(columns.size()));
    // out[i] belongs to columns[i]; a missing contact has already been answered with nullopt.
    for (int i = 0; i < int(columns.size()); ++i) {
        out.push_back(st.text(i));
    }
    return out;
}

qint64 ContactsRepository::listOfContact(qint64 id)
{
    VBW_PROC("ContactsRepository", "listOfContact", VBW_ARG(id));
    // A contact that does not exist gives 0, as an empty value converts to 0.
    return m_db.scalar(QStringLiteral("SELECT listID FROM addresses WHERE ID = ?"), {id}).toLongLong();
}

QString ContactsRepository::contactEmail(qint64 id)
{
    VBW_PROC("ContactsRepository", "contactEmail", VBW_ARG(id));
    vdb::Statement st = m_db.prepare(QStringLiteral("SELECT email FROM addresses WHERE ID = ?"));
    st.bind(1, id);
    if (!st.next()) {
        // Throwing here keeps a deleted contact apart from one whose address is empty.
        contactGone();
    }
    return st.text(0);
}

std::optional<ContactsRepository::NotesRow> ContactsRepository::contactNotes(qint64 id)
{
    VBW_PROC("ContactsRepository", "contactNotes", VBW_ARG(id));
    vdb::Statement st = m_db.prepare(QStringLiteral("SELECT notes, email FROM addresses WHERE ID = ?"));
    st.bind(1, id);
    if (!st.next()) {
        return std::nullopt;
    }
    return NotesRow{st.text(0), st.text(1)};
}

void ContactsRepository::writeNotes(qint64 id, const QString& notes)
{
    VBW_PROC("ContactsRepository", "writeNotes", VBW_ARG(id));
    // The flag is worked out from the same text and written in the same statement, so the two
    // cannot part here.
    m_db.execOneRow(QStringLiteral("UPDATE addresses SET notes = ?, hasnotes = ? WHERE ID = ?"),
        {notes, ContactNotes::haveText(notes) ? 1 : 0, id});
}

bool ContactsRepository::deleteContact(qint64 id)
{
    VBW_PROC("ContactsRepository", "deleteContact", VBW_ARG(id));
    // False means that no contact had this ID, for example because it was deleted before.
    return m_db.exec(QStringLiteral("DELETE FROM addresses WHERE ID = ?"), {id}) > 0;
}

bool ContactsRepository::disableContact(qint64 id)
{
    VBW_PROC("ContactsRepository", "disableContact", VBW_ARG(id));
    // SQLite counts a matched row even when its value stays the same, so this is also true for a
    // contact that was already disabled.
    return m_db.exec(QStringLiteral("UPDATE addresses SET enabled = 0 WHERE ID = ?"), {id}) > 0;
}

bool ContactsRepository::unsubscribeContact(qint64 id)
{
    VBW_PROC("ContactsRepository", "unsubscribeContact", VBW_ARG(id));
    // Leaves subscrdate as it is, unlike quickUnsubscribe(), which writes the time there.
    return m_db.exec(QStringLiteral("UPDATE addresses SET active = 0 WHERE ID = ?"), {id}) > 0;
}

// Runs `sql` once for each block of `chunk` IDs, with %1 replaced by that block's marks, and adds
// up the changed rows. With a chunk of 500, 1200 IDs go as 500, 500 and 200. The marks for
// `leading` must stand before %1, as those values are bound first. `chunk` must be above 0, or the
// loop would not advance. No transaction is opened here; without the caller's, an error in a later
// block would leave the earlier ones changed.
qint64 ContactsRepository::forIdBlocks(vdb::Database& db, const QString& sql,
    const std::vector<QVariant>& leading, const std::vector<qint64>& ids, int chunk)
{
    VBW_PROC("ContactsRepository", "forIdBlocks", VBW_ARG(sql));
    qint64 changed = 0;
    // The blocks go in key order: each one then changes rows stored side by side, after the rows
    // of the block before, instead of pages all over the table for every block (the selection
    // comes in the grid's order). The statements change rows by key alone, in any order.
    std::vector<qint64> sorted;
    const std::vector<qint64>* order = &ids;
    // A single block is one statement, so its order does not matter, and IDs already in order need
    // no copy. `sorted` is declared outside this block because `order` points to it until the end.
    if (ids.size() > size_t(chunk) && !std::is_sorted(ids.begin(), ids.end())) {
        sorted = ids;
        std::sort(sorted.begin(), sorted.end());
        order = &sorted;
    }
    const std::vector<qint64>& keys = *order;
    // The IDs go in blocks; the statements of the full blocks and of the last (shorter) block are
    // prepared once each.
    std::optional<vdb::Statement> full;
    for (size_t start = 0; start < keys.size(); start += size_t(chunk)) {
        const size_t n = std::min(keys.size() - start, size_t(chunk));
        // The number of marks is part of the SQL text, so a statement fits only blocks of exactly
        // `count` IDs.
        auto prepare = [&](size_t count) {
            QString marks;
            marks.reserve(int(count) * 3);
            for (size_t i = 0; i < count; ++i) {
                marks += i ? QStringLiteral(", ?") : QStringLiteral("?");
            }
            return db.prepare(sql.arg(marks));
        };
        // Declared outside the branch below, so that the statement `st` points to still exists
        // when it is run.
        std::optional<vdb::Statement> partial;
        vdb::Statement* st = nullptr;
        if (n == size_t(chunk)) {
            // Prepared at the first full block and used again for the later ones; a selection
            // shorter than `chunk` never needs it.
            if (!full) {
                full.emplace(prepare(n));
            }
            st = &*full;
        } else {
            partial.emplace(prepare(n));
            st = &*partial;
        }
        // Positions start at 1 and run on from `leading` to the IDs: with one leading value and
        // 500 IDs, the value is 1 and the IDs are 2 to 501. Each round binds every position again,
        // so no ID of the block before remains.
        int pos = 1;
        for (const QVariant& v : leading) {
            st->bind(pos++, v);
        }
        for (size_t i = 0; i < n; ++i) {
            st->bind(pos++, keys[start + i]);
        }
        changed += st->exec();
    }
    return changed;
}

qint64 ContactsRepository::setSubscribed(const std::vector<qint64>& ids, bool flag, const QDateTime& now)
{
    VBW_PROC("ContactsRepository", "setSubscribed", VBW_ARG(flag));
    // An empty selection does not take the write lock.
    if (ids.empty()) {
        return 0;
    }
    // Immediate takes SQLite's write lock before the first block, so a file locked by another
    // writer is noticed before any row is changed.
    vdb::Transaction tx(m_db, vdb::Transaction::Kind::Immediate);
    // Subscribing writes the time as the new subscrdate. Unsubscribing keeps the old date and does
    // not use `now`.
    const qint64 n = flag
        ? forIdBlocks(m_db,
            QStringLiteral("UPDATE addresses SET active = 1, subscrdate = ? WHERE ID IN (%1)"), {stamp(now)},
            ids)
        : forIdBlocks(m_db, QStringLiteral("UPDATE addresses SET active = 0 WHERE ID IN (%1)"), {}, ids);
    tx.commit();
    return n;
}

qint64 ContactsRepository::setEnabled(const std::vector<qint64>& ids, bool flag)
{
    VBW_PROC("ContactsRepository", "setEnabled", VBW_ARG(flag));
    if (ids.empty()) {
        return 0;
    }
    vdb::Transaction tx(m_db, vdb::Transaction::Kind::Immediate);
    // `enabled` is bound first for each block, ahead of its IDs, because its mark comes before %1.
    const qint64 n = forIdBlocks(
        m_db, QStringLiteral("UPDATE addresses SET enabled = ? WHERE ID IN (%1)"), {flag ? 1 : 0}, ids);
    tx.commit();
    return n;
}

qint64 ContactsRepository::deleteContacts(const std::vector<qint64>& ids)
{
    VBW_PROC("ContactsRepository", "deleteContacts");
    if (ids.empty()) {
        return 0;
    }
    // Inside the caller's transaction when one is open (the clipboard's cut), else in its own.
    std::optional<vdb::Transaction> tx;
    // SQLite refuses a BEGIN inside an open transaction. `tx` then stays empty, and the commit, or
    // the undoing of this deletion, is left to the caller.
    if (!m_db.inTransaction())
        tx.emplace(m_db, vdb::Transaction::Kind::Immediate);
    const qint64 n = forIdBlocks(m_db, QStringLiteral("DELETE FROM addresses WHERE ID IN (%1)"), {}, ids);
    if (tx)
        tx->commit();
    return n;
}

qint64 ContactsRepository::quickUnsubscribeCount(const QString& address, std::optional<int> listId)
{
    VBW_PROC("ContactsRepository", "quickUnsubscribeCount", VBW_ARG(address));
    std::vector<QVariant> values;
    // Shares its condition with quickUnsubscribe(), so for the same arguments this is the number
    // of contacts that call would change, unless the table changes in between.
    const QString where = quickCondition(address, listId, values);
    return m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE ") + where, values).toLongLong();
}

qint64 ContactsRepository::quickUnsubscribe(
    const QString& address, std::optional<int> listId, const QDateTime& now)
{
    VBW_PROC("ContactsRepository", "quickUnsubscribe", VBW_ARG(address));
    // The stamp has to be in `values` before quickCondition() is called: the statement names it
    // ?1, and the condition numbers its own values after it.
    std::vector<QVariant> values{QVariant(stamp(now))};
    const QString where = quickCondition(address, listId, values);
    vdb::Transaction tx(m_db, vdb::Transaction::Kind::Immediate);
    const qint64 n =
        m_db.exec(QStringLiteral("UPDATE addresses SET active = 0, subscrdate = ?1 WHERE ") + where, values);
    tx.commit();
    return n;
}

void ContactsRepository::removeOrphans()
{
    VBW_PROC("ContactsRepository", "removeOrphans");
    vdb::Transaction tx(m_db);
    // NOT EXISTS also removes contacts whose listID is NULL, which a NOT IN over the list IDs
    // would pass over.
    m_db.exec(QStringLiteral(
        "DELETE FROM addresses WHERE NOT EXISTS (SELECT 1 FROM lists WHERE lists.ID = addresses.listID)"));
    // `clip` loses all its rows, whatever their listID; the users' own clipboard tables are not
    // touched here.
    m_db.exec(QStringLiteral("DELETE FROM clip"));
    m_db.exec(QStringLiteral(
        "DELETE FROM pop3 WHERE NOT EXISTS (SELECT 1 FROM lists WHERE lists.ID = pop3.listID)"));
    m_db.exec(QStringLiteral("DELETE FROM bounce_pop3 WHERE NOT EXISTS (SELECT 1 FROM lists WHERE lists.ID = "
                             "bounce_pop3.listID)"));
    tx.commit();
}

}  // namespace Store
