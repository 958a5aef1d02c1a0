#include "HandedOverSet.h"

namespace {

constexpr quint32 tagPart(quint64 slot)
{
    return static_cast<quint32>(slot >> 32);
}
constexpr quint32 rowPart(quint64 slot)
{
    return static_cast<quint32>(slot);
}

// The table is kept at most three quarters full: a look-up for a new address then reads a
// handful of neighbouring places, mostly in one cache line.
size_t capacityFor(qsizetype n)
{
    return std::max<size_t>(16, static_cast<size_t>(n) / 3 * 4 + 4);
}

size_t home(quint32 tag, size_t capacity)
{
    return static_cast<size_t>((static_cast<quint64>(tag) * capacity) >> 32);
}

}  // namespace

quint32 HandedOverSet::tagOf(const QString& key)
{
    // A fixed seed: the same address gives the same digest for the whole run. 0 marks an empty
    // place, so it is never a tag.
    const auto d = static_cast<quint64>(qHash(QStringView(key), size_t(0x9e3779b97f4a7c15ULL)));
    const auto tag = static_cast<quint32>(d >> 32) ^ static_cast<quint32>(d);
    return tag ? tag : 1;
}

bool HandedOverSet::tagKnown(quint32 tag) const
{
    if (m_slots.empty())
        return false;
    const size_t n = m_slots.size();
    for (size_t i = home(tag, n); m_slots[i] != 0; i = (i + 1 == n ? 0 : i + 1)) {
        if (tagPart(m_slots[i]) == tag)
            return true;
    }
    return false;
}

bool HandedOverSet::containsKey(const QString& key, quint32 tag) const
{
    if (m_slots.empty())
        return false;
    const size_t n = m_slots.size();
    bool known = false;
    for (size_t i = home(tag, n); m_slots[i] != 0; i = (i + 1 == n ? 0 : i + 1)) {
        if (tagPart(m_slots[i]) != tag)
            continue;
        known = true;
        const quint32 row = rowPart(m_slots[i]);
        if (row > 0 && m_rowAddress && normalised(m_rowAddress(row)) == key)
            return true;
    }
    return known && m_texts.contains(key);
}

bool HandedOverSet::contains(const QString& address) const
{
    const QString key = normalised(address);
    return containsKey(key, tagOf(key));
}

void HandedOverSet::insert(const QString& address, qint64 rowId)
{
    const QString key = normalised(address);
    const quint32 tag = tagOf(key);
    const bool known = tagKnown(tag);
    if (known && containsKey(key, tag))
        return;
    // Kept by its row when the row can be read back and fits its half of the place; otherwise,
    // or when another address has this digest, the address itself is kept.
    const bool byRow = !known && rowId > 0 && rowId <= 0xffffffffLL && m_rowAddress;
    if (!byRow)
        m_texts.insert(key);
    if ((m_used + 1) * 4 > static_cast<qsizetype>(m_slots.size()) * 3)
        rebuild(capacityFor((m_used + 1) * 2));
    place((static_cast<quint64>(tag) << 32) | (byRow ? static_cast<quint64>(rowId) : 0));
    ++m_used;
}

void HandedOverSet::insertUnlessDigestKnown(const QString& address)
{
    const QString key = normalised(address);
    if (!tagKnown(tagOf(key)))
        insert(key, 0);
}

void HandedOverSet::reserve(qsizetype n)
{
    const size_t wanted = capacityFor(n);
    if (wanted > m_slots.size())
        rebuild(wanted);
}

void HandedOverSet::clear()
{
    std::vector<quint64>().swap(m_slots);
    m_texts.clear();
    m_used = 0;
}

void HandedOverSet::place(quint64 slot)
{
    const size_t n = m_slots.size();
    size_t i = home(tagPart(slot), n);
    while (m_slots[i] != 0)
        i = (i + 1 == n ? 0 : i + 1);
    m_slots[i] = slot;
}

void HandedOverSet::rebuild(size_t capacity)
{
    std::vector<quint64> old(capacity, 0);
    old.swap(m_slots);
    for (const quint64 slot : old) {
        if (slot != 0)
            place(slot);
    }
}
