#pragma once

#include <QSet>
#include <QString>

#include <functional>
#include <vector>

#include "SameAddress.h"

// The addresses a run has handed to the queue or finds already sent, for its duplicate test.
// Each is kept in one 64-bit place: 32 bits of a digest of its comparison key (SameAddress) and
// the history row that holds it. A run of a million recipients keeps about 11 MB, not a string
// per recipient. A digest that matches is confirmed on the row's own address: two addresses that
// happen to share a digest are never taken for one.
class HandedOverSet
{
public:
    // The address of a history row ("" when there is none).
    using RowAddress = std::function<QString(qint64 rowId)>;

    explicit HandedOverSet(RowAddress rowAddress = {})
        : m_rowAddress(std::move(rowAddress))
    {
    }
    void setRowAddress(RowAddress rowAddress) { m_rowAddress = std::move(rowAddress); }

    static QString normalised(const QString& address) { return SameAddress::key(address); }

    bool contains(const QString& address) const;
    // `rowId` 0: an address known without its row, kept as text.
    void insert(const QString& address, qint64 rowId);
    // Only when no address of the set has the same digest: for a list of addresses that are,
    // but for a rare few, rows the set holds already. Nothing is read back to confirm the digest,
    // so an address whose 32 bits another one shares by chance is not added: with a million
    // addresses held, one in about 4,300 of those rare few.
    void insertUnlessDigestKnown(const QString& address);
    qsizetype size() const { return m_used; }
    // Room for `n` addresses at once: the set of a large run then never grows step by step, and
    // never holds its old and its new table together while it does.
    void reserve(qsizetype n);
    void clear();
    // The bytes the table itself takes, for the tests.
    qsizetype tableBytes() const { return static_cast<qsizetype>(m_slots.capacity() * sizeof(quint64)); }

private:
    static quint32 tagOf(const QString& key);
    bool tagKnown(quint32 tag) const;
    bool containsKey(const QString& key, quint32 tag) const;
    void place(quint64 slot);
    void rebuild(size_t capacity);

    RowAddress m_rowAddress;
    // Open addressing, linear probing; a place is the tag in its upper half and the row in its
    // lower half, 0 when empty. Row 0: the address is kept in m_texts.
    std::vector<quint64> m_slots;
    qsizetype m_used = 0;
    QSet<QString> m_texts;  // addresses without a row, and any that share a digest
};
