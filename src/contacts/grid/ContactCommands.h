#pragma once

// What the contact commands of the contacts page do to list.db, apart from any window: every
// command names its contacts by ID and its list by ID, binds every value, and a change over a
// selection is one transaction (all of it or nothing).

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <optional>
#include <vector>

namespace vdb {
class Database;
}

class ContactCommands
{
public:
    // The editable fields in the editor's box order: email, name, info1 ... info13.
    using Fields = std::array<QString, 15>;
    static const QStringList& editorFields();

    // A statement with its values, as the query builder hands them over.
    struct BoundStatement
    {
        QString sql;
        std::vector<QVariant> values;
        bool isEmpty() const { return sql.trimmed().isEmpty(); }
    };

    // One mailing that reached an address (history.db).
    struct HistoryMailing
    {
        qint64 ID = 0;
        QString date;
        QString title;
        QString listname;
    };

    // The connection is not owned.
    explicit ContactCommands(vdb::Database& db)
        : m_db(db)
    {
    }

    // True when another contact of list `listId` (not `exceptId`) has `email`, without regard to
    // letter case.
    bool hasDuplicate(int listId, const QString& email, qint64 exceptId = 0);

    // Stores a new contact of `listId`: the address normalised, the other fields cut to 255;
    // active, enabled, subscrdate, notes and hasnotes take the table's defaults. Returns its ID.
    qint64 insertContact(int listId, const Fields& fields);
    // Writes the editable fields of contact `id` (and its list). Throws vdb::DbError
    // RecordDeleted when another user deleted the contact.
    void updateContact(qint64 id, int listId, const Fields& fields);
    // The editable fields of contact `id`, Nulls as empty texts; nothing when it is gone.
    std::optional<Fields> readFields(qint64 id);
    // The stored address of `id`; throws vdb::DbError RecordDeleted when it is gone.
    QString readEmail(qint64 id);

    // Notes: the stored text and the address shown above it; throws RecordDeleted when gone.
    struct Notes
    {
        QString notes;
        QString email;
    };
    Notes readNotes(qint64 id);
    // True when the notes hold more than blanks, tabs and line breaks (ContactNotes::haveText).
    static bool notesHaveText(const QString& notes);
    // The one writer of a contact's notes: the text and its hasnotes mark, in one statement.
    // Throws RecordDeleted when the contact is gone.
    static void writeNotes(vdb::Database& db, qint64 id, const QString& notes);
    // Writes `after` and its hasnotes flag, only when it differs from `before`. True when it wrote.
    // Throws RecordDeleted when the contact is gone.
    bool saveNotes(qint64 id, const QString& before, const QString& after);

    // Subscribe (also sets subscrdate to `now`) or unsubscribe (keeps subscrdate) the contacts
    // `ids`; enable or disable them. One transaction each; returns the rows changed.
    qint64 setSubscribed(
        const std::vector<qint64>& ids, bool flag, const QDateTime& now = QDateTime::currentDateTime());
    qint64 setEnabled(const std::vector<qint64>& ids, bool flag);
    // Deletes the contacts `ids` in one transaction; returns the rows deleted.
    qint64 deleteContacts(const std::vector<qint64>& ids);

    // Quick unsubscribe of an address (compared trimmed and without regard to case) in list
    // `listId`, or in every list without one. The count is the contacts the change will reach:
    // the subscribed ones.
    qint64 quickUnsubscribeCount(const QString& address, std::optional<int> listId);
    qint64 quickUnsubscribe(const QString& address, std::optional<int> listId);

    // The query builder's two statements (the rest of the list, then the matching contacts) in
    // one transaction: when either fails nothing changes and the DbError reaches the caller.
    void executeQueryBuilder(const BoundStatement& rest, const BoundStatement& matching);

    // The mailings whose recipients include `email` (trimmed, without regard to case), newest
    // first.
    static std::vector<HistoryMailing> historyOf(vdb::Database& historyDb, const QString& email);

private:
    vdb::Database& m_db;
};
