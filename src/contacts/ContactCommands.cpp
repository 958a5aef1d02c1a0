/*
 * Reads and changes rows of the addresses table through SQL with bound values. The editor path
 * turns a Fields array into columns and values that pair up by position, so fieldList(),
 * storedValues() and the generated marks all follow the order of editorFields(). Changes over a
 * selection run through forIdBlocks, which splits the IDs into blocks while its caller holds one
 * transaction around them all. Quick unsubscribe builds its condition in one place for both the
 * count and the change, and historyOf reads from a connection its caller passes in.
 */
#include "ContactCommands.h"

#include <algorithm>

#include "ContactNotes.h"
#include "Database.h"
#include "EmailNormaliser.h"

namespace {

QString fieldList()
{
    return ContactCommands::editorFields().join(QStringLiteral(", "));
}

// Field 0 is the address and goes through the normaliser; the others are only cut. The result
// keeps the order of editorFields(), so callers can put the list ID in front and the contact ID
// behind.
std::vector<QVariant> storedValues(const ContactCommands::Fields& fields)
{
    std::vector<QVariant> values;
    values.reserve(fields.size());
    values.emplace_back(EmailNormaliser::normalise(fields[0]));
    for (size_t i = 1; i < fields.size(); ++i) {
        values.emplace_back(EmailNormaliser::cutField(fields[i]));
    }
    return values;
}

// Zero-padded from year down to second, so sorting the stored text also sorts by time. It carries
// no zone and no milliseconds.
QString stamp(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

const QStringList& ContactCommands::editorFields()
{
    // Built on first use and then shared. 2 + 13 = 15 names, the length of Fields; both are walked
    // by the same index, so they must change together.
    static const QStringList fields = [] {
        QStringList f{QStringLiteral("email"), QStringLiteral("name")};
        for (int i = 1; i <= 13; ++i) {
            f << QStringLiteral("info%1").arg(i);
        }
        return f;
    }();
    return fields;
}

bool ContactCommands::hasDuplicate(int listId, const QString& email, qint64 exceptId)
{
    // A row found gives a valid value, no row an invalid one; the 1 itself is not read. NOCASE
    // folds ASCII letters only, and the address is compared as passed, without normalising.
    return m_db
        .scalar(QStringLiteral("SELECT 1 FROM addresses WHERE listID = ? AND email = ? COLLATE NOCASE AND ID <> ? LIMIT 1"),
                {listId, email, exceptId})
        .isValid();
}

qint64 ContactCommands::insertContact(int listId, const Fields& fields)
{
    std::vector<QVariant> values = storedValues(fields);
    // listID is the first column of the INSERT, so its value leads: 16 values for 16 marks.
    values.insert(values.begin(), QVariant(listId));
    QString marks = QStringLiteral("?");
    for (size_t i = 0; i < fields.size(); ++i) {
        marks += QStringLiteral(", ?");
    }
    vdb::Transaction tx(m_db, vdb::Transaction::Kind::Immediate);
    m_db.exec(QStringLiteral("INSERT INTO addresses (listID, %1) VALUES (%2)").arg(fieldList(), marks), values);
    // Taken right after the INSERT, before another insert on this connection can replace it.
    const qint64 id = m_db.lastInsertId();
    tx.commit();
    return id;
}

void ContactCommands::updateContact(qint64 id, int listId, const Fields& fields)
{
    // The marks are positional: listID, the 15 fields, then the ID of the WHERE clause, 17 values
    // in all. The steps below must add them in that order.
    QString sets = QStringLiteral("listID = ?");
    for (const QString& f : editorFields()) {
        sets += QStringLiteral(", ") + f + QStringLiteral(" = ?");
    }
    std::vector<QVariant> values = storedValues(fields);
    values.insert(values.begin(), QVariant(listId));
    values.emplace_back(id);
    // Nothing here looks at the number of rows changed; reporting a contact that is gone rests on
    // execOneRow.
    m_db.execOneRow(QStringLiteral("UPDATE addresses SET %1 WHERE ID = ?").arg(sets), values);
}

std::optional<ContactCommands::Fields> ContactCommands::readFields(qint64 id)
{
    vdb::Statement st = m_db.prepare(QStringLiteral("SELECT %1 FROM addresses WHERE ID = ?").arg(fieldList()));
    st.bind(1, id);
    if (!st.next()) {
        return std::nullopt;
    }
    Fields f;
    for (int i = 0; i < int(f.size()); ++i) {
        // Result columns count from 0 and follow fieldList(), so column i belongs to field i. Bind
        // positions, as above, count from 1.
        f[i] = st.text(i);
    }
    return f;
}

QString ContactCommands::readEmail(qint64 id)
{
    vdb::Statement st = m_db.prepare(QStringLiteral("SELECT email FROM addresses WHERE ID = ?"));
    st.bind(1, id);
    // A missing contact is an error here, while readFields answers it with nullopt.
    if (!st.next()) {
        throw vdb::DbError(0, vdb::JetError::RecordDeleted, QStringLiteral("The contact no longer exists."));
    }
    return st.text(0);
}

ContactCommands::Notes ContactCommands::readNotes(qint64 id)
{
    vdb::Statement st = m_db.prepare(QStringLiteral("SELECT notes, email FROM addresses WHERE ID = ?"));
    st.bind(1, id);
    if (!st.next()) {
        throw vdb::DbError(0, vdb::JetError::RecordDeleted, QStringLiteral("The contact no longer exists."));
    }
    return Notes{st.text(0), st.text(1)};
}

bool ContactCommands::notesHaveText(const QString& notes)
{
    return ContactNotes::haveText(notes);
}

void ContactCommands::writeNotes(vdb::Database& db, qint64 id, const QString& notes)
{
    // Text and flag change together, so the flag cannot lag behind the notes. Notes made of blanks
    // alone are stored as they are, with the flag at 0.
    db.execOneRow(QStringLiteral("UPDATE addresses SET notes = ?, hasnotes = ? WHERE ID = ?"),
                  {notes, ContactNotes::haveText(notes) ? 1 : 0, id});
}

bool ContactCommands::saveNotes(qint64 id, const QString& before, const QString& after)
{
    // Equal texts end here without touching the database, so a contact deleted meanwhile goes
    // unnoticed in that case.
    if (before == after) {
        return false;
    }
    writeNotes(m_db, id, after);
    return true;
}

// Runs sql once per block and returns the sum of the rows changed. The IDs' marks replace %1, and
// the leading values are bound first, so their marks must stand before the IN list. chunk must be
// above 0, and chunk plus the leading values must fit the limit per statement. It opens no
// transaction: the caller must, or the blocks would not stand or fall together.
qint64 ContactCommands::forIdBlocks(vdb::Database& db, const QString& sql, const std::vector<QVariant>& leading,
                                    const std::vector<qint64>& ids, int chunk)
{
    qint64 changed = 0;
    // The blocks go in key order: each one then changes rows stored side by side, after the rows
    // of the block before, instead of pages all over the table for every block (the selection
    // comes in the grid's order). The statements change rows by key alone, in any order.
    std::vector<qint64> sorted;
    // Points at the caller's vector unless sorting is needed, so a single block or IDs already in
    // order cost no copy.
    const std::vector<qint64>* order = &ids;
    if (ids.size() > size_t(chunk) && !std::is_sorted(ids.begin(), ids.end())) {
        sorted = ids;
        std::sort(sorted.begin(), sorted.end());
        order = &sorted;
    }
    const std::vector<qint64>& keys = *order;
    // SQLite 3.15 takes at most 999 values per statement: the IDs go in blocks, and the two
    // statements of the last (shorter) block are prepared once each.
    std::optional<vdb::Statement> full;
    // With 1200 IDs and a chunk of 500 the blocks hold 500, 500 and 200: full is prepared once and
    // run twice, partial is run once.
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

qint64 ContactCommands::setSubscribed(const std::vector<qint64>& ids, bool flag, const QDateTime& now)
{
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

qint64 ContactCommands::setEnabled(const std::vector<qint64>& ids, bool flag)
{
    if (ids.empty()) {
        return 0;
    }
    vdb::Transaction tx(m_db, vdb::Transaction::Kind::Immediate);
    // The condition tests the ID alone, so contacts already in the wanted state count as changed
    // too.
    const qint64 n = forIdBlocks(m_db, QStringLiteral("UPDATE addresses SET enabled = ? WHERE ID IN (%1)"), {flag ? 1 : 0}, ids);
    tx.commit();
    return n;
}

qint64 ContactCommands::deleteContacts(const std::vector<qint64>& ids)
{
    if (ids.empty()) {
        return 0;
    }
    vdb::Transaction tx(m_db, vdb::Transaction::Kind::Immediate);
    const qint64 n = forIdBlocks(m_db, QStringLiteral("DELETE FROM addresses WHERE ID IN (%1)"), {}, ids);
    tx.commit();
    return n;
}

namespace {

// The condition of quick unsubscribe and its values. UCASE is the Unicode-aware upper case
// registered on every connection, so "É" and "é" match as the user expects.
QString quickCondition(const QString& address, std::optional<int> listId, std::vector<QVariant>& values)
{
    // Adds values in the order of the marks, behind whatever the caller has put in. Only the typed
    // address is trimmed, not the stored one.
    values.emplace_back(address.trimmed().toUpper());
    QString where = QStringLiteral("UCASE(email) = ? AND active <> 0");
    if (listId) {
        where += QStringLiteral(" AND listID = ?");
        values.emplace_back(*listId);
    }
    return where;
}

}  // namespace

qint64 ContactCommands::quickUnsubscribeCount(const QString& address, std::optional<int> listId)
{
    std::vector<QVariant> values;
    const QString where = quickCondition(address, listId, values);
    return m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE ") + where, values).toLongLong();
}

qint64 ContactCommands::quickUnsubscribe(const QString& address, std::optional<int> listId)
{
    // The stamp goes in before quickCondition adds its values, because its mark comes first in the
    // UPDATE. Contacts already unsubscribed fail the condition and keep their old subscrdate.
    std::vector<QVariant> values{QVariant(stamp(QDateTime::currentDateTime()))};
    const QString where = quickCondition(address, listId, values);
    vdb::Transaction tx(m_db, vdb::Transaction::Kind::Immediate);
    const qint64 n = m_db.exec(QStringLiteral("UPDATE addresses SET active = 0, subscrdate = ? WHERE ") + where, values);
    tx.commit();
    return n;
}

void ContactCommands::executeQueryBuilder(const BoundStatement& rest, const BoundStatement& matching)
{
    if (rest.isEmpty() && matching.isEmpty()) {
        return;
    }
    vdb::Transaction tx(m_db, vdb::Transaction::Kind::Immediate);
    // The order counts: where both statements touch the same contact, the matching one has the
    // last word.
    if (!rest.isEmpty()) {
        m_db.exec(rest.sql, rest.values);
    }
    if (!matching.isEmpty()) {
        m_db.exec(matching.sql, matching.values);
    }
    tx.commit();
}

std::vector<ContactCommands::HistoryMailing> ContactCommands::historyOf(vdb::Database& historyDb, const QString& email)
{
    // IN instead of a join lists a mailing once even when the address has several rows for it. The
    // ID settles the order of mailings with equal dates.
    vdb::Statement st = historyDb.prepare(QStringLiteral(
        "SELECT ID, date, title, listname FROM history_mailings WHERE ID IN"
        " (SELECT IDmailing FROM history_addresses WHERE email = ? COLLATE NOCASE) ORDER BY date DESC, ID DESC"));
    st.bind(1, email.trimmed().toLower());
    std::vector<HistoryMailing> out;
    while (st.next()) {
        out.push_back(HistoryMailing{st.integer(0), st.text(1), st.text(2), st.text(3)});
    }
    return out;
}
