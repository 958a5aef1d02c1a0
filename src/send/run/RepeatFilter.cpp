#include "RepeatFilter.h"

#include <QVarLengthArray>

#include <algorithm>

#include "SameAddress.h"

namespace {

// Bits a pass gives each address it expects, and the bits each address sets: about one address in
// three hundred of a full pass is taken for repeated by chance.
constexpr quint64 kBitsAnAddress = 12;
constexpr int kProbes = 3;

bool asciiBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

quint64 RepeatFilter::digestOfKey(QStringView key)
{
    // FNV-1a over the UTF-16 units, then a final mix that spreads every bit over the whole digest.
    quint64 h = 0xcbf29ce484222325ULL;
    for (const QChar c : key) {
        h ^= c.unicode();
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

RepeatFilter::Pass::Pass(qsizetype expected)
{
    const quint64 wanted =
        std::max<quint64>(4096, static_cast<quint64>(std::max<qsizetype>(expected, 0)) * kBitsAnAddress);
    m_bitCount = std::min<quint64>(wanted, 0xffffffffULL);
    m_bits.assign(static_cast<size_t>((m_bitCount + 63) / 64), 0);
}

void RepeatFilter::Pass::add(const QString& address)
{
    addDigest(digestOfKey(SameAddress::key(address)));
}

void RepeatFilter::Pass::addUtf8(QByteArrayView address)
{
    const char* s = address.data();
    qsizetype n = address.size();
    if (!std::all_of(s, s + n, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        add(QString::fromUtf8(address));
        return;
    }
    // What SameAddress::key() makes of plain ASCII: the blanks at both ends dropped, the letters
    // made lower case.
    while (n > 0 && asciiBlank(s[0])) {
        ++s;
        --n;
    }
    while (n > 0 && asciiBlank(s[n - 1]))
        --n;
    QVarLengthArray<char16_t, 128> key(n);
    for (qsizetype i = 0; i < n; ++i) {
        const char c = s[i];
        key[i] = static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    addDigest(digestOfKey(QStringView(key.constData(), n)));
}

void RepeatFilter::Pass::addDigest(quint64 digest)
{
    const auto h1 = static_cast<quint32>(digest);
    const auto h2 = static_cast<quint32>(digest >> 32) | 1U;
    quint64 at[kProbes];
    bool seen = true;
    for (int i = 0; i < kProbes; ++i) {
        const quint32 g = h1 + static_cast<quint32>(i) * h2;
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
    std::vector<quint64>().swap(pass.m_bits);
    m_repeated = std::move(pass.m_repeated);
    std::sort(m_repeated.begin(), m_repeated.end());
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
