#include "HandedOverSet.h"

quint64 HandedOverSet::digest(const QString& key)
{
    // A fixed seed: the same address gives the same digest for the whole run.
    return static_cast<quint64>(qHash(QStringView(key), size_t(0x9e3779b97f4a7c15ULL)));
}

bool HandedOverSet::contains(const QString& address) const
{
    const QString key = normalised(address);
    const auto it = m_rows.constFind(digest(key));
    if (it == m_rows.constEnd())
        return false;
    if (it.value() > 0 && m_rowAddress && normalised(m_rowAddress(it.value())) == key)
        return true;
    return m_texts.contains(key);
}

void HandedOverSet::insert(const QString& address, qint64 rowId)
{
    const QString key = normalised(address);
    const quint64 d = digest(key);
    const auto it = m_rows.constFind(d);
    if (it == m_rows.constEnd()) {
        // Without a way to read a row back, the address itself is kept.
        const bool byRow = rowId > 0 && m_rowAddress;
        m_rows.insert(d, byRow ? rowId : 0);
        if (!byRow)
            m_texts.insert(key);
        return;
    }
    if (contains(key))
        return;
    // Another address has this digest: this one is kept whole.
    m_texts.insert(key);
    ++m_extra;
}

void HandedOverSet::insertUnlessDigestKnown(const QString& address)
{
    const QString key = normalised(address);
    if (!m_rows.contains(digest(key)))
        insert(key, 0);
}

void HandedOverSet::clear()
{
    m_rows.clear();
    m_texts.clear();
    m_extra = 0;
}
