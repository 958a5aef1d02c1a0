#pragma once

// Applies imported entries to one list: adds them as contacts (optionally leaving out addresses
// the list already holds, optionally subscribing again the list's unsubscribed contacts with an
// imported address), deletes the list's contacts that carry an imported address, or unsubscribes
// them. Contacts match by address, trimmed and without regard to case; contacts of other lists
// are never touched.
//
// Entries are written in batches of one transaction each (not one commit per contact); what was
// applied stays when the run stops early. count() counts only changes that took effect: a batch
// whose commit fails counts its entries as failures instead.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>
#include <utility>
#include <vector>

#include "ContactImportRules.h"
#include "Database.h"

namespace ContactImport {

struct Entry
{
    // The address as the source holds it; the entry is valid when the address rule accepts it.
    QString address;
    // The address written into a new contact.
    QString email;
    // Further columns of a new contact, written in this order (a later value overrides an
    // earlier one and the defaults). Column names come from mappableFields() and hasnotes.
    std::vector<std::pair<QString, QVariant>> values;
    // A new contact gets the time of the run as subscrdate, and re-subscribing sets it too.
    bool stampDate = true;
    // A value of the source lost control characters on its way in (the run counts the line among
    // its problems).
    bool cleaned = false;
};

class ContactApplier
{
public:
    struct Settings
    {
        qint64 listId = 0;
        Mode mode = Mode::Add;
        bool noDuplicates = true;
        bool resubscribe = false;
        int batchSize = 1000;
    };

    ContactApplier(vdb::Database& db, const Settings& settings);
    ~ContactApplier();
    ContactApplier(const ContactApplier&) = delete;
    ContactApplier& operator=(const ContactApplier&) = delete;

    void apply(const Entry& entry);
    // Ends the current batch; false when its commit failed.
    bool commit();

    qint64 count() const { return m_committed + m_pending; }
    qint64 failures() const { return m_failures; }
    // Entries that changed nothing because their address is empty or not valid.
    qint64 invalidEntries() const { return m_invalid; }
    QString lastError() const { return m_lastError; }

private:
    void begin();
    void fail(const vdb::DbError& e);
    vdb::Statement& insertFor(const QStringList& columns);
    qint64 addContact(const Entry& entry, const QDateTime& now);

    vdb::Database& m_db;
    Settings m_s;
    std::unique_ptr<vdb::Transaction> m_tx;
    int m_inBatch = 0;
    int m_changingInBatch = 0;  // entries of the open batch that changed a contact
    qint64 m_committed = 0;
    qint64 m_pending = 0;  // changes of the open batch
    qint64 m_failures = 0;
    qint64 m_invalid = 0;
    QString m_lastError;
    std::unique_ptr<vdb::Statement> m_count;
    std::unique_ptr<vdb::Statement> m_resubscribe;
    std::unique_ptr<vdb::Statement> m_resubscribeKeepDate;
    std::unique_ptr<vdb::Statement> m_delete;
    std::unique_ptr<vdb::Statement> m_deactivate;
    QHash<QString, std::shared_ptr<vdb::Statement>> m_inserts;
};

}  // namespace ContactImport
