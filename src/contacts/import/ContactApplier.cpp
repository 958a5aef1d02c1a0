#include "ContactApplier.h"

#include "ContactsRepository.h"
#include "ErrorTrap.h"
#include "Module1Text.h"

namespace ContactImport {

ContactApplier::ContactApplier(vdb::Database& db, const Settings& settings)
    : m_db(db)
    , m_s(settings)
{
    VBW_PROC("ContactApplier", "ContactApplier");
    if (m_s.batchSize < 1) {
        m_s.batchSize = 1;
    }
    Store::ContactsRepository repo(db);
    using By = Store::ContactsRepository::ByAddress;
    m_count = std::make_unique<vdb::Statement>(repo.prepare(By::Count));
    m_resubscribe = std::make_unique<vdb::Statement>(repo.prepare(By::Resubscribe));
    m_resubscribeKeepDate = std::make_unique<vdb::Statement>(repo.prepare(By::ResubscribeKeepDate));
    m_delete = std::make_unique<vdb::Statement>(repo.prepare(By::Delete));
    m_deactivate = std::make_unique<vdb::Statement>(repo.prepare(By::Deactivate));
}

ContactApplier::~ContactApplier()
{
    commit();
}

void ContactApplier::begin()
{
    VBW_PROC("ContactApplier", "begin");
    m_tx = std::make_unique<vdb::Transaction>(m_db);
    m_inBatch = 0;
    m_changingInBatch = 0;
    m_pending = 0;
}

bool ContactApplier::commit()
{
    VBW_PROC("ContactApplier", "commit");
    if (!m_tx) {
        return true;
    }
    bool ok = true;
    try {
        m_tx->commit();
        m_committed += m_pending;
    } catch (const vdb::DbError& e) {
        // The batch is rolled back: none of its changes took effect. The entries that would have
        // changed nothing (left out, invalid) lost nothing, and one that failed was counted then.
        m_lastError = e.text();
        m_failures += m_changingInBatch;
        ok = false;
    }
    m_tx.reset();
    m_pending = 0;
    m_inBatch = 0;
    m_changingInBatch = 0;
    return ok;
}

void ContactApplier::fail(const vdb::DbError& e)
{
    ++m_failures;
    m_lastError = e.text();
    if (m_tx && !m_db.inTransaction()) {
        // The engine gave the whole batch up (a full disk, for one): its changes are gone.
        m_failures += m_changingInBatch;
        m_pending = 0;
        m_tx.reset();
        m_inBatch = 0;
        m_changingInBatch = 0;
    }
}

vdb::Statement& ContactApplier::insertFor(const QStringList& columns)
{
    const QString key = columns.join(QLatin1Char(','));
    auto it = m_inserts.find(key);
    if (it == m_inserts.end()) {
        auto st = std::make_shared<vdb::Statement>(Store::ContactsRepository(m_db).prepareAdd(columns));
        it = m_inserts.insert(key, st);
    }
    return *it.value();
}

qint64 ContactApplier::addContact(const Entry& entry, const QDateTime& now)
{
    static const QStringList allowed = [] {
        QStringList a = mappableFields();
        a << QStringLiteral("hasnotes");
        return a;
    }();
    QStringList columns{QStringLiteral("listID"), QStringLiteral("active"), QStringLiteral("email")};
    std::vector<QVariant> values{QVariant(m_s.listId), QVariant(1), QVariant(entry.email)};
    if (entry.stampDate) {
        columns << QStringLiteral("subscrdate");
        values.emplace_back(now);
    }
    for (const auto& [column, value] : entry.values) {
        if (!allowed.contains(column)) {
            continue;  // identifiers come from the fixed list only
        }
        const qsizetype at = columns.indexOf(column);
        if (at >= 0) {
            values[size_t(at)] = value;
        } else {
            columns << column;
            values.push_back(value);
        }
    }
    vdb::Statement& st = insertFor(columns);
    st.bindAll(values);
    st.exec();
    return m_db.lastInsertId();
}

void ContactApplier::apply(const Entry& entry)
{
    if (!m_tx) {
        try {
            begin();
        } catch (const vdb::DbError& e) {
            ++m_failures;
            m_lastError = e.text();
            return;
        }
    }
    const QString key = keyOf(entry.address);
    // An address longer than the contact's e-mail field could only be stored cut, as another
    // address, which the next import would not find and would add again: it is left out as
    // invalid.
    const bool valid = entry.address.size() <= kFieldLength && Module1::IsValidEmail(entry.address);
    const qint64 pendingBefore = m_pending;
    try {
        switch (m_s.mode) {
        case Mode::Add: {
            qint64 added = 0;
            if (valid) {
                bool present = false;
                if (m_s.noDuplicates) {
                    m_count->reset();
                    m_count->bind(1, m_s.listId).bind(2, key);
                    present = m_count->next() && m_count->integer(0) > 0;
                    m_count->reset();
                }
                if (!present) {
                    added = addContact(entry, QDateTime::currentDateTime());
                    ++m_pending;
                }
            }
            // Also for an entry left out or invalid; never for an empty key, which would wake
            // every contact without an address.
            if (m_s.resubscribe && !key.isEmpty()) {
                if (entry.stampDate) {
                    m_resubscribe->bind(1, QVariant(QDateTime::currentDateTime()))
                        .bind(2, m_s.listId)
                        .bind(3, key)
                        .bind(4, added);
                    m_pending += m_resubscribe->exec();
                } else {
                    m_resubscribeKeepDate->bind(1, m_s.listId).bind(2, key).bind(3, added);
                    m_pending += m_resubscribeKeepDate->exec();
                }
            }
            break;
        }
        case Mode::Remove:
            if (valid) {
                m_delete->bind(1, m_s.listId).bind(2, key);
                m_pending += m_delete->exec();
            }
            break;
        case Mode::Deactivate:
            if (valid) {
                // Counts only the contacts it unsubscribed, not those that already were.
                m_deactivate->bind(1, m_s.listId).bind(2, key);
                m_pending += m_deactivate->exec();
            }
            break;
        case Mode::Unknown:
            break;
        }
        if (m_pending > pendingBefore) {
            ++m_changingInBatch;
        } else if (!valid) {
            ++m_invalid;
        }
    } catch (const vdb::DbError& e) {
        fail(e);
    }
    if (m_tx && ++m_inBatch >= m_s.batchSize) {
        commit();
    }
}

}  // namespace ContactImport
