#include "ContactsRepository.h"

#include <algorithm>

#include "ContactNotes.h"
#include "Database.h"
#include "ErrorTrap.h"
#include "SqlFunctions.h"

namespace Store {

namespace {

QString stamp(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

[[noreturn]] void contactGone()
{
    throw vdb::DbError(0, vdb::JetError::RecordDeleted, QStringLiteral("The contact no longer exists."));
}

// The condition of quick unsubscribe and its values. UCASE is the letter-for-letter upper case
// registered on every connection.
QString quickCondition(const QString& address, std::optional<int> listId, std::vector<QVariant>& values)
{
    values.emplace_back(vdb::upperCase(address.trimmed()));
    QString where = QStringLiteral("UCASE(email) = ? AND active <> 0");
    if (listId) {
        where += QStringLiteral(" AND listID = ?");
        values.emplace_back(*listId);
    }
    return where;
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
    return m_db.scalar(QStringLiteral("SELECT 1 FROM lists WHERE ID = ?"), {listId}).isValid();
}

QString ContactsRepository::listName(qint64 listId)
{
    VBW_PROC("ContactsRepository", "listName", VBW_ARG(listId));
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

int ContactsRepository::createList(const std::function<ListNaming(int id)>& naming)
{
    VBW_PROC("ContactsRepository", "createList");
    vdb::Transaction tx(m_db, vdb::Transaction::Kind::Immediate);
    m_db.exec(QStringLiteral("INSERT INTO lists (name, code) VALUES (?, ?)"), {QString(), QString()});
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
    m_db.execOneRow(QStringLiteral("DELETE FROM lists WHERE ID = ?"), {listId});
}

QString ContactsRepository::subscriptionAddress(qint64 listId)
{
    VBW_PROC("ContactsRepository", "subscriptionAddress", VBW_ARG(listId));
    if (listId <= 0)
        return QString();
    return m_db.scalar(QStringLiteral("SELECT address FROM pop3 WHERE listID = ? ORDER BY rowid LIMIT 1"), {listId})
        .toString();
}

qint64 ContactsRepository::contactCount(qint64 listId)
{
    VBW_PROC("ContactsRepository", "contactCount", VBW_ARG(listId));
    return m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ?"), {listId}).toLongLong();
}

qint64 ContactsRepository::contactCountUpTo(qint64 listId, qint64 cap)
{
    VBW_PROC("ContactsRepository", "contactCountUpTo", VBW_ARG(listId), VBW_ARG(cap));
    return m_db
        .scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM addresses WHERE listID = ? LIMIT ?)"),
                {listId, cap})
        .toLongLong();
}

qint64 ContactsRepository::sendableCount(qint64 listId)
{
    VBW_PROC("ContactsRepository", "sendableCount", VBW_ARG(listId));
    return m_db
        .scalar(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE active <> 0 AND enabled <> 0 AND listID = ?"),
                {listId})
        .toLongLong();
}

vdb::Statement ContactsRepository::sendableContacts(qint64 listId)
{
    VBW_PROC("ContactsRepository", "sendableContacts", VBW_ARG(listId));
    return forList(m_db, QStringLiteral(
        "SELECT ID, email FROM addresses WHERE active <> 0 AND enabled <> 0 AND listID = ? ORDER BY email ASC"), listId);
}

vdb::Statement ContactsRepository::contactEmails(qint64 listId)
{
    VBW_PROC("ContactsRepository", "contactEmails", VBW_ARG(listId));
    return forList(m_db, QStringLiteral("SELECT email FROM addresses WHERE listID = ?"), listId);
}

bool ContactsRepository::emailTaken(qint64 listId, const QString& email, qint64 exceptId)
{
    VBW_PROC("ContactsRepository", "emailTaken", VBW_ARG(listId), VBW_ARG(email), VBW_ARG(exceptId));
    return m_db
        .scalar(QStringLiteral("SELECT 1 FROM addresses WHERE listID = ? AND email = ? COLLATE NOCASE AND ID <> ? LIMIT 1"),
                {listId, email, exceptId})
        .isValid();
}

vdb::Statement ContactsRepository::prepare(ByAddress which)
{
    VBW_PROC("ContactsRepository", "prepare");
    switch (which) {
    case ByAddress::Count:
        return m_db.prepare(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ? AND email = ?"));
    case ByAddress::Resubscribe:
        return m_db.prepare(QStringLiteral(
            "UPDATE addresses SET active = 1, subscrdate = ? WHERE listID = ? AND email = ? AND active = 0 AND ID <> ?"));
    case ByAddress::ResubscribeKeepDate:
        return m_db.prepare(QStringLiteral(
            "UPDATE addresses SET active = 1 WHERE listID = ? AND email = ? AND active = 0 AND ID <> ?"));
    case ByAddress::Delete:
        return m_db.prepare(QStringLiteral("DELETE FROM addresses WHERE listID = ? AND email = ?"));
    case ByAddress::Deactivate:
        return m_db.prepare(
            QStringLiteral("UPDATE addresses SET active = 0 WHERE listID = ? AND email = ? AND active <> 0"));
    }
    throw vdb::DbError(0, vdb::JetError::Generic, QStringLiteral("Unknown statement."));
}

qint64 ContactsRepository::listOfContact(qint64 id)
{
    VBW_PROC("ContactsRepository", "listOfContact", VBW_ARG(id));
    return m_db.scalar(QStringLiteral("SELECT listID FROM addresses WHERE ID = ?"), {id}).toLongLong();
}

QString ContactsRepository::contactEmail(qint64 id)
{
    VBW_PROC("ContactsRepository", "contactEmail", VBW_ARG(id));
    vdb::Statement st = m_db.prepare(QStringLiteral("SELECT email FROM addresses WHERE ID = ?"));
    st.bind(1, id);
    if (!st.next()) {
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
    m_db.execOneRow(QStringLiteral("UPDATE addresses SET notes = ?, hasnotes = ? WHERE ID = ?"),
                    {notes, ContactNotes::haveText(notes) ? 1 : 0, id});
}

bool ContactsRepository::deleteContact(qint64 id)
{
    VBW_PROC("ContactsRepository", "deleteContact", VBW_ARG(id));
    return m_db.exec(QStringLiteral("DELETE FROM addresses WHERE ID = ?"), {id}) > 0;
}

bool ContactsRepository::disableContact(qint64 id)
{
    VBW_PROC("ContactsRepository", "disableContact", VBW_ARG(id));
    return m_db.exec(QStringLiteral("UPDATE addresses SET enabled = 0 WHERE ID = ?"), {id}) > 0;
}

bool ContactsRepository::unsubscribeContact(qint64 id)
{
    VBW_PROC("ContactsRepository", "unsubscribeContact", VBW_ARG(id));
    return m_db.exec(QStringLiteral("UPDATE addresses SET active = 0 WHERE ID = ?"), {id}) > 0;
}

qint64 ContactsRepository::forIdBlocks(vdb::Database& db, const QString& sql, const std::vector<QVariant>& leading,
                                       const std::vector<qint64>& ids, int chunk)
{
    VBW_PROC("ContactsRepository", "forIdBlocks", VBW_ARG(sql));
    qint64 changed = 0;
    // The blocks go in key order: each one then changes rows stored side by side, after the rows
    // of the block before, instead of pages all over the table for every block (the selection
    // comes in the grid's order). The statements change rows by key alone, in any order.
    std::vector<qint64> sorted;
    const std::vector<qint64>* order = &ids;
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
        auto prepare = [&](size_t count) {
            QString marks;
            marks.reserve(int(count) * 3);
            for (size_t i = 0; i < count; ++i) {
                marks += i ? QStringLiteral(", ?") : QStringLiteral("?");
            }
            return db.prepare(sql.arg(marks));
        };
        std::optional<vdb::Statement> partial;
        vdb::Statement* st = nullptr;
        if (n == size_t(chunk)) {
            if (!full) {
                full.emplace(prepare(n));
            }
            st = &*full;
        } else {
            partial.emplace(prepare(n));
            st = &*partial;
        }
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
    if (ids.empty()) {
        return 0;
    }
    vdb::Transaction tx(m_db, vdb::Transaction::Kind::Immediate);
    const qint64 n = flag ? forIdBlocks(m_db, QStringLiteral("UPDATE addresses SET active = 1, subscrdate = ? WHERE ID IN (%1)"),
                                        {stamp(now)}, ids)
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
    const qint64 n = forIdBlocks(m_db, QStringLiteral("UPDATE addresses SET enabled = ? WHERE ID IN (%1)"), {flag ? 1 : 0}, ids);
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
    const QString where = quickCondition(address, listId, values);
    return m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE ") + where, values).toLongLong();
}

qint64 ContactsRepository::quickUnsubscribe(const QString& address, std::optional<int> listId, const QDateTime& now)
{
    VBW_PROC("ContactsRepository", "quickUnsubscribe", VBW_ARG(address));
    std::vector<QVariant> values{QVariant(stamp(now))};
    const QString where = quickCondition(address, listId, values);
    vdb::Transaction tx(m_db, vdb::Transaction::Kind::Immediate);
    const qint64 n = m_db.exec(QStringLiteral("UPDATE addresses SET active = 0, subscrdate = ? WHERE ") + where, values);
    tx.commit();
    return n;
}

void ContactsRepository::removeOrphans()
{
    VBW_PROC("ContactsRepository", "removeOrphans");
    vdb::Transaction tx(m_db);
    m_db.exec(QStringLiteral("DELETE FROM addresses WHERE NOT EXISTS (SELECT 1 FROM lists WHERE lists.ID = addresses.listID)"));
    m_db.exec(QStringLiteral("DELETE FROM clip"));
    m_db.exec(QStringLiteral("DELETE FROM pop3 WHERE NOT EXISTS (SELECT 1 FROM lists WHERE lists.ID = pop3.listID)"));
    m_db.exec(QStringLiteral(
        "DELETE FROM bounce_pop3 WHERE NOT EXISTS (SELECT 1 FROM lists WHERE lists.ID = bounce_pop3.listID)"));
    tx.commit();
}

}  // namespace Store
