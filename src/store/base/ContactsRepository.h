#pragma once

// The statements on list.db's lists, their contacts (addresses) and the lists' mailbox rows
// (pop3) that more than one part of the program runs: every value bound, each statement in one
// place, so the indexes of Schema::createListDb are kept honest against the look-ups that need
// them (tests/store checks the query plans).
//
// Two addresses are the same when SameAddress says so (blanks at the ends and letter case in any
// script do not count): every look-up by address reads the NOCASE index on (listID, email) for
// the plain addresses and the partial index of the unusual ones (Schema::unusualAddress), and
// decides with the SAMEADDRESS collation registered on every connection. The file declares only
// SQLite's own NOCASE and functions, so older releases and other tools keep opening and writing it.
// Values arrive as they are to be stored: the callers normalise an address and cut a field to its
// 255 characters before they hand it over; the columns a caller names go in quoted, as names. A
// write that must reach one existing row throws vdb::DbError with JetError::RecordDeleted when the
// row is gone (another user deleted it), the way the desktop engine told it; the look-ups of one
// contact that must find it do the same. Every other failure of the file throws the vdb::DbError
// the database layer raised.
//
// What stays outside, on purpose: statements whose columns or conditions a window builds from
// the user's choice (the search, the query builder, the export, the grid's record source, the
// clipboard's column copy) and the run's per-recipient read with its merge columns.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace vdb {
class Database;
class Statement;
}  // namespace vdb

namespace Store {

class ContactsRepository
{
public:
    explicit ContactsRepository(vdb::Database& db)
        : m_db(db)
    {
    }

    vdb::Database& database() const { return m_db; }

    // ---- lists ----
    struct ListRow
    {
        int id = 0;
        QString name;
    };
    // Every list, by ID.
    std::vector<ListRow> lists();
    bool listExists(qint64 listId);
    // "" when the list has no name, no code or does not exist; IDs <= 0 are never read.
    QString listName(qint64 listId);
    QString listCode(qint64 listId);
    // Stores a new list and names it in the same transaction, once its ID is known: `naming`
    // answers the name and the code for that ID. Returns the ID.
    struct ListNaming
    {
        QString name;
        QString code;
    };
    int createList(const std::function<ListNaming(int id)>& naming);
    void renameList(int listId, const QString& name);
    void setListCode(int listId, const QString& code);
    void deleteList(int listId);

    // ---- a list's mailbox row ----
    // The request address of the list's pop3 row, the first by rowid; "" without one.
    QString subscriptionAddress(qint64 listId);

    // ---- the contacts of a list ----
    qint64 contactCount(qint64 listId);
    // At most cap: enough to tell whether a list is large without counting all of it.
    qint64 contactCountUpTo(qint64 listId, qint64 cap);
    // The contacts a mailing goes to: subscribed (active) and enabled.
    qint64 sendableCount(qint64 listId);
    // The same contacts as (ID, email), by address without letter case: a statement with its
    // value bound, to be stepped with next() and dropped (it holds the file's read lock).
    vdb::Statement sendableContacts(qint64 listId);
    // (email) of every contact of the list, in no particular order.
    vdb::Statement contactEmails(qint64 listId);
    // (ID, email, name, info1 ... info13) of the contacts whose IDs are bound to its `count`
    // places: a statement a run prepares once and binds again for each group of recipients (a
    // place bound to -1 finds nothing). Their merge values as of the moment of the read.
    vdb::Statement mergeFieldsByIds(int count);
    // True when another contact of the list (not `exceptId`) has the same address as `email`.
    bool emailTaken(qint64 listId, const QString& email, qint64 exceptId);

    // ---- the contacts of a list with one address, as a report or a request names it ----
    struct Holders
    {
        qint64 contacts = 0;
        qint64 subscribed = 0;  // of those, the active ones
    };
    Holders holders(qint64 listId, const QString& address);
    // Each returns the rows it reached: deleted; unsubscribed (every holder, also one that was
    // already); subscribed again with the subscription date `date` (every holder).
    qint64 deleteByAddress(qint64 listId, const QString& address);
    qint64 unsubscribeByAddress(qint64 listId, const QString& address);
    qint64 resubscribeByAddress(qint64 listId, const QString& address, const QVariant& date);

    // The statements on one address of one list, prepared for a caller that runs them for many
    // rows (the import) and binds their values in the order given; the address is matched as
    // every look-up by address matches it (above).
    enum class ByAddress {
        Count,  // listID, email -> COUNT(*)
        Resubscribe,  // subscrdate, listID, email, ID kept out: the unsubscribed rows
        ResubscribeKeepDate,  // listID, email, ID kept out: the same, the date kept
        Delete,  // listID, email
        Deactivate,  // listID, email: the subscribed rows unsubscribed
    };
    vdb::Statement prepare(ByAddress which);

    // ---- new and edited contacts, by the columns the caller names ----
    // INSERT INTO addresses (columns) VALUES (...), prepared for a caller that adds many contacts
    // with the same columns and binds their values in that order. A column the table does not
    // have throws vdb::DbError.
    vdb::Statement prepareAdd(const QStringList& columns);
    // One contact added with those columns and values; its ID.
    qint64 addContact(const QStringList& columns, const std::vector<QVariant>& values);
    // The columns of one contact written; RecordDeleted when it is gone.
    void updateContact(qint64 id, const QStringList& columns, const std::vector<QVariant>& values);
    // The columns of one contact as text; nullopt when it is gone.
    std::optional<std::vector<QString>> readContact(qint64 id, const QStringList& columns);

    // ---- one contact ----
    // The list of the contact; 0 when it does not exist (or has none).
    qint64 listOfContact(qint64 id);
    // The contact's address; RecordDeleted when it is gone.
    QString contactEmail(qint64 id);
    struct NotesRow
    {
        QString notes;
        QString email;
    };
    // The notes and address of the contact; nullopt when it is gone.
    std::optional<NotesRow> contactNotes(qint64 id);
    // Stores the notes and their hasnotes mark (ContactNotes::haveText); RecordDeleted when the
    // contact is gone.
    void writeNotes(qint64 id, const QString& notes);
    // One contact removed, disabled or unsubscribed; false when it was not there.
    bool deleteContact(qint64 id);
    bool disableContact(qint64 id);
    bool unsubscribeContact(qint64 id);

    // ---- many contacts by ID (each in one immediate transaction; the rows changed) ----
    // Subscribed with the subscription date `now`, or unsubscribed (the date kept).
    qint64 setSubscribed(const std::vector<qint64>& ids, bool flag, const QDateTime& now);
    qint64 setEnabled(const std::vector<qint64>& ids, bool flag);
    // Inside the caller's transaction when one is open (its changes then stand or fall with it).
    qint64 deleteContacts(const std::vector<qint64>& ids);
    // Runs `sql`, whose "%1" stands for a list of IDs, for blocks of at most `chunk` IDs (SQLite
    // takes at most 999 values per statement), the `leading` values bound first in each block.
    static qint64 forIdBlocks(vdb::Database& db, const QString& sql, const std::vector<QVariant>& leading,
        const std::vector<qint64>& ids, int chunk = 500);

    // ---- quick unsubscribe: every subscribed contact with the address (all lists or one) ----
    // The address is compared as every look-up by address compares it, so "É" and "é" are the same.
    qint64 quickUnsubscribeCount(const QString& address, std::optional<int> listId);
    // Unsubscribes them with the subscription date `now`, in one immediate transaction.
    qint64 quickUnsubscribe(const QString& address, std::optional<int> listId, const QDateTime& now);

    // ---- upkeep ----
    // Removes the contacts, mailbox and bounce-mailbox rows of lists that no longer exist and
    // empties the clipboard, in one transaction (the program's exit clean-up).
    void removeOrphans();

private:
    vdb::Database& m_db;
};

}  // namespace Store
