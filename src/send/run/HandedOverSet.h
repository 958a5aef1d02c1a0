#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>

#include "SameAddress.h"

// The addresses a run has handed to the queue or finds already sent, for its duplicate test.
// Each is kept as a 64-bit digest of its comparison key (SameAddress) with the history
// row that holds it, so a run of a million recipients keeps a few megabytes, not a string per
// recipient. A digest that matches is confirmed on the row's own address: two addresses that
// happen to share a digest are never taken for one.
class HandedOverSet
{
public:
    // The address of a history row ("" when there is none).
    using RowAddress = std::function<QString(qint64 rowId)>;

    explicit HandedOverSet(RowAddress rowAddress = {}) : m_rowAddress(std::move(rowAddress)) {}
    void setRowAddress(RowAddress rowAddress) { m_rowAddress = std::move(rowAddress); }

    static QString normalised(const QString& address) { return SameAddress::key(address); }

    bool contains(const QString& address) const;
    // `rowId` 0: an address known without its row, kept as text.
    void insert(const QString& address, qint64 rowId);
    // Only when no address of the set has the same digest: for a list of addresses that are,
    // but for a rare few, rows the set holds already.
    void insertUnlessDigestKnown(const QString& address);
    qsizetype size() const { return m_rows.size() + m_extra; }
    // Room for `n` addresses at once: the set of a large run then never grows step by step, and
    // never holds its old and its new table together while it does.
    void reserve(qsizetype n) { m_rows.reserve(n); }
    void clear();

private:
    static quint64 digest(const QString& key);

    RowAddress m_rowAddress;
    QHash<quint64, qint64> m_rows;  // digest -> row ID, 0 for an address kept in m_texts
    QSet<QString> m_texts;          // addresses without a row, and any that share a digest
    qsizetype m_extra = 0;
};
