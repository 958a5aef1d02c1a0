/*
 * Finds repeats with a Bloom filter: a Pass hashes the comparison key of an address to a 64-bit
 * digest, sets three bits for it, and records a 32-bit digest when all three were already set.
 * take() turns those records into the sorted list that mayRepeat() searches. Collisions can make a
 * single address look repeated but cannot hide a repeat, as long as passes and lookups share
 * digestOfKey() and the same keys.
 */
#include "RepeatFilter.h"

#include <QHash>
#include <QVarLengthArray>

#include <algorithm>

#include "SameAddress.h"

namespace {

// Bits a pass gives each address it expects, and the bits each address sets: about one address in
// three hundred of a full pass is taken for repeated by chance.
constexpr quint64 kBitsAnAddress = 12;
constexpr int kProbes = 3;

}  // namespace

quint64 RepeatFilter::digestOfKey(QStringView key)
{
    // A fixed seed: the same key gives the same digest for the whole run.
    return static_cast<quint64>(qHash(key, size_t(0x9e3779b97f4a7c15ULL)));
}

RepeatFilter::Pass::Pass(qsizetype expected)
{
    const quint64 wanted =
        std::max<quint64>(4096, static_cast<quint64>(std::max<qsizetype>(expected, 0)) * kBitsAnAddress);
    // The cap keeps the product of a 32-bit probe and the bit count in addDigest() within 64 bits.
    m_bitCount = std::min<quint64>(wanted, 0xffffffffULL);
    m_bits.assign(static_cast<size_t>((m_bitCount + 63) / 64), 0);
}

void RepeatFilter::Pass::add(const QString& address)
{
    addDigest(digestOfKey(SameAddress::key(address)));
}

void RepeatFilter::Pass::addUtf8(QByteArrayView address)
{
    QVarLengthArray<char16_t, 128> key;
    if (SameAddress::asciiKey(address, &key))
        addDigest(digestOfKey(QStringView(key.constData(), key.size())));
    else
        add(QString::fromUtf8(address));
}

void RepeatFilter::Pass::addDigest(quint64 digest)
{
    const auto h1 = static_cast<quint32>(digest);
    // The step is made odd, so the three probes of a digest differ before they are scaled.
    const auto h2 = static_cast<quint32>(digest >> 32) | 1U;
    quint64 at[kProbes];
    bool seen = true;
    for (int i = 0; i < kProbes; ++i) {
        const quint32 g = h1 + static_cast<quint32>(i) * h2;
        // Scales the probe into the range below m_bitCount: with 4096 bits, 0x80000000 lands on
        // bit 2048.
        at[i] = (static_cast<quint64>(g) * m_bitCount) >> 32;
        seen = seen && (m_bits[at[i] / 64] >> (at[i] % 64) & 1U) != 0;
    }
    if (seen) {
        m_repeated.push_back(shortDigest(digest));
        return;
    }
    for (const quint64 bit : at)
        m_bits[bit / 64] |= quint64(1) << (bit % 64);
}

void RepeatFilter::take(Pass&& pass)
{
    // Swapping with an empty vector gives the memory back at once, where clear() would keep the
    // capacity.
    std::vector<quint64>().swap(pass.m_bits);
    m_repeated = std::move(pass.m_repeated);
    std::sort(m_repeated.begin(), m_repeated.end());
    // An address met three times was recorded twice.
    m_repeated.erase(std::unique(m_repeated.begin(), m_repeated.end()), m_repeated.end());
    m_repeated.shrink_to_fit();
    m_made = true;
}

void RepeatFilter::clear()
{
    std::vector<quint32>().swap(m_repeated);
    m_made = false;
}

bool RepeatFilter::mayRepeat(const QString& address) const
{
    if (!m_made)
        return true;
    const quint32 d = shortDigest(digestOfKey(SameAddress::key(address)));
    return std::binary_search(m_repeated.begin(), m_repeated.end(), d);
}
