/*
 * Applies the rules of the contact commands and leaves most of the SQL to
 * Store::ContactsRepository, made afresh on the connection for each call. This layer cleans and
 * orders the editor's fields, opens the transaction of an insert, skips notes that did not change
 * and turns a missing notes row into an error. The query builder's ready statements and the
 * history lookup run their SQL here directly.
 */
#include "ContactCommands.h"

#include <algorithm>

#include "ContactNotes.h"
#include "ContactsRepository.h"
#include "Database.h"
#include "EmailNormaliser.h"

namespace {

// Gives one value per field in the order of editorFields(), the address normalised and the rest
// cut. Callers rely on that order to pair values with columns.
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

}  // namespace

const QStringList& ContactCommands::editorFields()
{
    // Built once; its 15 names must match the length of Fields, which is walked with the same
    // index.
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
    return Store::ContactsRepository(m_db).emailTaken(listId, email, exceptId);
}

qint64 ContactCommands::insertContact(int listId, const Fields& fields)
{
    // columns and values are parallel lists of 16 with listID first in both. An entry added to
    // only one of them would shift the rest into the wrong columns.
    QStringList columns{QStringLiteral("listID")};
    columns << editorFields();
    std::vector<QVariant> values = storedValues(fields);
    values.insert(values.begin(), QVariant(listId));
    vdb::Transaction tx(m_db, vdb::Transaction::Kind::Immediate);
    const qint64 id = Store::ContactsRepository(m_db).addContact(columns, values);
    // An exception from addContact skips the commit, so an ID is returned only for a committed
    // contact.
    tx.commit();
    return id;
}

void ContactCommands::updateContact(qint64 id, int listId, const Fields& fields)
{
    QStringList columns{QStringLiteral("listID")};
    columns << editorFields();
    std::vector<QVariant> values = storedValues(fields);
    values.insert(values.begin(), QVariant(listId));
    // No row count is looked at here; a contact that is gone has to be reported by the repository.
    Store::ContactsRepository(m_db).updateContact(id, columns, values);
}

std::optional<ContactCommands::Fields> ContactCommands::readFields(qint64 id)
{
    const auto row = Store::ContactsRepository(m_db).readContact(id, editorFields());
    if (!row) {
        return std::nullopt;
    }
    Fields f;
    for (int i = 0; i < int(f.size()); ++i) {
        // The row was asked for with editorFields(), so text i belongs to field i.
        f[i] = (*row)[size_t(i)];
    }
    return f;
}

QString ContactCommands::readEmail(qint64 id)
{
    return Store::ContactsRepository(m_db).contactEmail(id);
}

ContactCommands::Notes ContactCommands::readNotes(qint64 id)
{
    const auto row = Store::ContactsRepository(m_db).contactNotes(id);
    // The repository answers a missing contact with an empty result; callers of this method expect
    // an exception instead.
    if (!row) {
        throw vdb::DbError(0, vdb::JetError::RecordDeleted, QStringLiteral("The contact no longer exists."));
    }
    return Notes{row->notes, row->email};
}

bool ContactCommands::notesHaveText(const QString& notes)
{
    return ContactNotes::haveText(notes);
}

// Takes its own connection, so code without a ContactCommands object, such as the grid's notes
// editor, writes the same way as saveNotes.
void ContactCommands::writeNotes(vdb::Database& db, qint64 id, const QString& notes)
{
    Store::ContactsRepository(db).writeNotes(id, notes);
}

bool ContactCommands::saveNotes(qint64 id, const QString& before, const QString& after)
{
    // Unchanged notes cause no write, and so no error when the contact has been deleted meanwhile.
    if (before == after) {
        return false;
    }
    writeNotes(m_db, id, after);
    return true;
}

qint64 ContactCommands::setSubscribed(const std::vector<qint64>& ids, bool flag, const QDateTime& now)
{
    return Store::ContactsRepository(m_db).setSubscribed(ids, flag, now);
}

qint64 ContactCommands::setEnabled(const std::vector<qint64>& ids, bool flag)
{
    return Store::ContactsRepository(m_db).setEnabled(ids, flag);
}

qint64 ContactCommands::deleteContacts(const std::vector<qint64>& ids)
{
    return Store::ContactsRepository(m_db).deleteContacts(ids);
}

qint64 ContactCommands::quickUnsubscribeCount(const QString& address, std::optional<int> listId)
{
    return Store::ContactsRepository(m_db).quickUnsubscribeCount(address, listId);
}

qint64 ContactCommands::quickUnsubscribe(const QString& address, std::optional<int> listId)
{
    // The clock is read here, once, and the repository gets the moment as a value.
    return Store::ContactsRepository(m_db).quickUnsubscribe(address, listId, QDateTime::currentDateTime());
}

void ContactCommands::executeQueryBuilder(const BoundStatement& rest, const BoundStatement& matching)
{
    // Without any statement no write lock is taken.
    if (rest.isEmpty() && matching.isEmpty()) {
        return;
    }
    vdb::Transaction tx(m_db, vdb::Transaction::Kind::Immediate);
    // The rest goes first, so on a contact reached by both the matching statement decides the
    // final values.
    if (!rest.isEmpty()) {
        m_db.exec(rest.sql, rest.values);
    }
    if (!matching.isEmpty()) {
        m_db.exec(matching.sql, matching.values);
    }
    tx.commit();
}

std::vector<ContactCommands::HistoryMailing> ContactCommands::historyOf(
    vdb::Database& historyDb, const QString& email)
{
    vdb::Statement st =
        historyDb.prepare(QStringLiteral("SELECT ID, date, title, listname FROM history_mailings WHERE ID IN"
                                         " (SELECT IDmailing FROM history_addresses WHERE email = ? COLLATE "
                                         "NOCASE) ORDER BY date DESC, ID DESC"));
    // Only the searched address is trimmed; the stored one is compared as it is, with ASCII letter
    // case ignored.
    st.bind(1, email.trimmed().toLower());
    std::vector<HistoryMailing> out;
    while (st.next()) {
        out.push_back(HistoryMailing{st.integer(0), st.text(1), st.text(2), st.text(3)});
    }
    return out;
}
