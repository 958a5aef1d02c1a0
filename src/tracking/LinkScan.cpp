/*
 * Finds the web addresses in the href attributes of an HTML text and rewrites them, without
 * parsing the HTML. forEachLink() steps from one address to the next by urlStart() and urlEnd().
 * rewriteLinks() gathers the changes from it, builds the new text in one pass and may then have
 * replaceLinkTexts() change link texts equal to an old address. The searches rest on a few
 * character scans that compare groups with SSE2 and finish one by one. Positions count UTF-16
 * units, a link's end is exclusive, and -1 means not found.
 */
#include "LinkScan.h"

#include <bit>
#include <bitset>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CharacterReferences.h"

namespace LinkScan {

namespace {

inline char16_t lowerAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// `needle` (lower-case ASCII expected for letters) stands at `pos`, ASCII case ignored.
inline bool matchesAt(QStringView text, qsizetype pos, QLatin1StringView needle)
{
    const qsizetype n = needle.size();
    // A needle reaching past the end is no match, so urlStart() may ask at a position equal to the
    // text's size.
    if (pos < 0 || pos + n > text.size()) {
        return false;
    }
    const char16_t* t = text.utf16() + pos;
    const char* p = needle.data();
    for (qsizetype i = 0; i < n; ++i) {
        if (lowerAscii(t[i]) != lowerAscii(char16_t(static_cast<unsigned char>(p[i])))) {
            return false;
        }
    }
    return true;
}

// The first position in from..last holding `a` or `b`, -1 when there is none; eight characters
// compared at a time where the processor can. The caller keeps `last` inside the text.
inline qsizetype findEither(const char16_t* t, qsizetype from, qsizetype last, char16_t a, char16_t b)
{
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi16(static_cast<short>(a));
    const __m128i vb = _mm_set1_epi16(static_cast<short>(b));
    for (; i + 7 <= last; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb)));
        if (mask != 0) {
            // The byte mask has two bits for each character, hence the halving: a hit on the
            // fourth character sets bits 6 and 7, and 6 / 2 gives offset 3.
            return i + std::countr_zero(static_cast<unsigned>(mask)) / 2;
        }
    }
#endif
    for (; i <= last; ++i) {
        if (t[i] == a || t[i] == b) {
            return i;
        }
    }
    return -1;
}

// The first position in from..last where a ">" stands followed by one of `next`; eight positions
// compared at a time where the processor can. The caller keeps `last` below the last character.
inline qsizetype findTagEnd(const char16_t* t, qsizetype from, qsizetype last, const char16_t (&next)[4])
{
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i gt = _mm_set1_epi16(short(u'>'));
    const __m128i n0 = _mm_set1_epi16(short(next[0]));
    const __m128i n1 = _mm_set1_epi16(short(next[1]));
    const __m128i n2 = _mm_set1_epi16(short(next[2]));
    const __m128i n3 = _mm_set1_epi16(short(next[3]));
    for (; i + 7 <= last; i += 8) {
        // Most groups of sixteen hold no ">" at all: those are passed over at once.
        if (i + 15 <= last) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + 8));
            if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(a, gt), _mm_cmpeq_epi16(b, gt))) == 0) {
                i += 8;
                continue;
            }
        }
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        const int gtMask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, gt));
        if (gtMask == 0) {
            continue;
        }
        // The same eight places shifted by one, so each lane holds the character after the one in
        // v. This reads up to i + 8, at most last + 1, which is why last must stay below the final
        // character.
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + 1));
        const __m128i follows = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(w, n0), _mm_cmpeq_epi16(w, n1)),
            _mm_or_si128(_mm_cmpeq_epi16(w, n2), _mm_cmpeq_epi16(w, n3)));
        const int mask = gtMask & _mm_movemask_epi8(follows);
        if (mask != 0) {
            return i + std::countr_zero(static_cast<unsigned>(mask)) / 2;
        }
    }
#endif
    for (; i <= last; ++i) {
        if (t[i] == u'>'
            && (t[i + 1] == next[0] || t[i + 1] == next[1] || t[i + 1] == next[2] || t[i + 1] == next[3])) {
            return i;
        }
    }
    return -1;
}

// The first position at or after `from` holding a blank, ">" or a double quote; -1 when none.
inline qsizetype findAddressEnd(const char16_t* t, qsizetype from, qsizetype size)
{
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi16(short(u' '));
    const __m128i gt = _mm_set1_epi16(short(u'>'));
    const __m128i quote = _mm_set1_epi16(short(u'"'));
    for (; i + 8 <= size; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(v, blank), _mm_cmpeq_epi16(v, gt)), _mm_cmpeq_epi16(v, quote));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) {
            return i + std::countr_zero(static_cast<unsigned>(mask)) / 2;
        }
    }
#endif
    for (; i < size; ++i) {
        const char16_t c = t[i];
        if (c == u' ' || c == u'>' || c == u'"') {
            return i;
        }
    }
    return -1;
}

}  // namespace

qsizetype findCI(QStringView text, QLatin1StringView needle, qsizetype from)
{
    const qsizetype n = needle.size();
    const qsizetype size = text.size();
    if (from < 0) {
        from = 0;
    }
    if (n == 0) {
        return from <= size ? from : -1;
    }
    // Both cases of the first character are sought, and the whole needle is compared only where
    // one stands. A first character that is not a letter is simply sought twice.
    const char16_t first = lowerAscii(char16_t(static_cast<unsigned char>(needle.data()[0])));
    const char16_t firstUpper = (first >= u'a' && first <= u'z') ? char16_t(first - 32) : first;
    const char16_t* t = text.utf16();
    const qsizetype last = size - n;
    for (qsizetype i = findEither(t, from, last, first, firstUpper); i >= 0;
         i = findEither(t, i + 1, last, first, firstUpper)) {
        if (matchesAt(text, i, needle)) {
            return i;
        }
    }
    return -1;
}

qsizetype find(QStringView text, QStringView needle, qsizetype from)
{
    if (from < 0) {
        from = 0;
    }
    if (needle.isEmpty()) {
        return from <= text.size() ? from : -1;
    }
    return text.indexOf(needle, from, Qt::CaseSensitive);
}

bool containsCI(QStringView text, QLatin1StringView needle)
{
    return findCI(text, needle, 0) >= 0;
}

// An ASCII needle takes the fast scan, where only ASCII case is ignored; any other goes to Qt's
// Unicode comparison. An empty needle is never found here, whereas findCI() and find() answer the
// start position for it when that lies within the text.
qsizetype indexFolded(QStringView text, QStringView needle, qsizetype from)
{
    if (needle.isEmpty()) {
        return -1;
    }
    bool ascii = true;
    for (const QChar ch : needle) {
        ascii = ascii && ch.unicode() < 0x80;
    }
    if (ascii) {
        const QByteArray latin1 = needle.toLatin1();
        return findCI(text, QLatin1StringView(latin1), from);
    }
    return text.indexOf(needle, from, Qt::CaseInsensitive);
}

bool containsFolded(QStringView text, QStringView needle)
{
    return indexFolded(text, needle, 0) >= 0;
}

// Makes the ASCII test of indexFolded() once, for a needle sought repeatedly. An empty m_latin1
// means that the needle holds a character beyond ASCII, as indexIn() rules out the empty needle
// first.
FoldedNeedle::FoldedNeedle(const QString& needle)
    : m_text(needle)
{
    bool ascii = true;
    for (const QChar ch : needle) {
        ascii = ascii && ch.unicode() < 0x80;
    }
    if (ascii) {
        m_latin1 = needle.toLatin1();
    }
}

qsizetype FoldedNeedle::indexIn(QStringView text, qsizetype from) const
{
    if (m_text.isEmpty()) {
        return -1;
    }
    if (!m_latin1.isEmpty()) {
        return findCI(text, QLatin1StringView(m_latin1), from);
    }
    return text.indexOf(m_text, from, Qt::CaseInsensitive);
}

qsizetype urlStart(QStringView text, qsizetype from)
{
    const qsizetype size = text.size();
    const char16_t* t = text.utf16();
    qsizetype i = from < 0 ? 0 : from;
    while (true) {
        i = findCI(text, QLatin1StringView("href"), i);
        if (i < 0) {
            return -1;
        }
        qsizetype j = i + 4;
        if (j < size && t[j] == u' ') {
            ++j;
        }
        if (j < size && t[j] == u'=') {
            ++j;
            if (j < size && t[j] == u' ') {
                ++j;
            }
            if (j < size && t[j] == u'"') {
                ++j;
            }
            if (matchesAt(text, j, QLatin1StringView("http://"))
                || matchesAt(text, j, QLatin1StringView("https://"))) {
                return j;
            }
        }
        ++i;
    }
}

// Given a start from urlStart(), the "http" found is the address itself. An address that runs to
// the end of the text without a closing character gives -1.
qsizetype urlEnd(QStringView text, qsizetype from)
{
    const qsizetype h = findCI(text, QLatin1StringView("http"), from);
    if (h < 0) {
        return -1;
    }
    return findAddressEnd(text.utf16(), h, text.size());
}

// A text without "body" is scanned from its beginning; otherwise links before the first one are
// left alone.
qsizetype passStart(QStringView text)
{
    const qsizetype b = findCI(text, QLatin1StringView("body"), 0);
    return b < 0 ? 0 : b;
}

void forEachLink(QStringView text, const std::function<void(qsizetype, qsizetype)>& visit)
{
    qsizetype p = passStart(text);
    for (int n = 0; p >= 0 && n < MaxLinks; ++n) {
        const qsizetype s = urlStart(text, p);
        const qsizetype e = s >= 0 ? urlEnd(text, s) : -1;
        // The next search begins at the end of this address. A -1, for no further link or one
        // without an end, stops the loop, and such a link is not visited.
        p = e;
        if (s >= 0 && e > s) {
            visit(s, e);
        }
    }
}

QString decodeReferences(QStringView value)
{
    return CharacterReferences::decode(value, QChar(0x00a0));
}

// Expects plain text, not HTML: an "&amp;" already in it would become "&amp;amp;". Stretches
// between the escaped characters are copied whole, so a&b"c turns into a&amp;b&quot;c.
QString attributeText(QStringView address)
{
    QString out;
    out.reserve(address.size() + 16);
    const char16_t* t = address.utf16();
    const qsizetype size = address.size();
    qsizetype copied = 0;  // characters before this one are in `out`
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = t[i];
        if (c != u'&' && c != u'\u00a0' && c != u'"') {
            continue;
        }
        out.append(address.mid(copied, i - copied));
        out.append(c == u'&' ? QLatin1StringView("&amp;")
                : c == u'"'  ? QLatin1StringView("&quot;")
                             : QLatin1StringView("&nbsp;"));
        copied = i + 1;
    }
    out.append(address.mid(copied));
    return out;
}

// Replaces a text only when it fills the whole space between a ">" and the next "</" and equals a
// key. Keys must not be empty, as the first character of each is read. The input alone is scanned,
// never the output, so a replacement equal to another key is not replaced again.
QString replaceLinkTexts(const QString& text, const QHash<QString, QString>& map)
{
    if (map.isEmpty()) {
        return text;
    }
    qsizetype minLen = -1;
    qsizetype maxLen = 0;
    std::bitset<65536> firsts;  // the first characters of the keys: most ">" are passed over at once
    char16_t few[4] = {};  // the same, when there are at most four of them
    int distinct = 0;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype n = it.key().size();
        minLen = (minLen < 0 || n < minLen) ? n : minLen;
        maxLen = n > maxLen ? n : maxLen;
        const char16_t first = it.key().at(0).unicode();
        if (!firsts.test(first)) {
            firsts.set(first);
            if (distinct < 4) {
                few[distinct] = first;
            }
            ++distinct;
        }
    }
    // Unused places repeat the first entry; left at zero they would match a NUL character in the
    // text.
    for (int k = distinct; k < 4 && distinct > 0; ++k) {
        few[k] = few[0];
    }
    const char16_t* t = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    // A ">" in the last place has no text behind it.
    const qsizetype last = size - 2;
    const auto nextCandidate = [&](qsizetype from) {
        return distinct <= 4 ? findTagEnd(t, from, last, few) : findEither(t, from, last, u'>', u'>');
    };
    QString out;
    qsizetype copied = 0;  // text before this position is in `out`
    bool changed = false;
    for (qsizetype gt = nextCandidate(0); gt >= 0; gt = nextCandidate(gt + 1)) {
        // Needed for the route with more than four first characters, where each ">" is a
        // candidate.
        if (!firsts.test(t[gt + 1])) {
            continue;
        }
        // The key runs up to the next "<", which must begin "</"; a key holds no "<" or ">".
        const qsizetype limit = gt + 1 + maxLen < size ? gt + 1 + maxLen : size - 1;
        // The limit is where the "<" behind the longest key would stand: with ">" at 5 and a
        // longest key of 10, the key fills 6 to 15 and the "<" is at 16 at the latest.
        qsizetype lt = gt + 1;
        while (lt <= limit && t[lt] != u'<' && t[lt] != u'>') {
            ++lt;
        }
        if (lt > limit || t[lt] != u'<' || lt + 1 >= size || t[lt + 1] != u'/') {
            continue;
        }
        const qsizetype keyLen = lt - gt - 1;
        if (keyLen < minLen || keyLen > maxLen) {
            continue;
        }
        const auto it = map.constFind(text.mid(gt + 1, keyLen));
        if (it == map.cend()) {
            continue;
        }
        if (!changed) {
            out.reserve(size + size / 8);
            changed = true;
        }
        out.append(QStringView(text).mid(copied, gt + 1 - copied));
        out.append(it.value());
        // The "<" stays uncopied, to go out with the next stretch, and the search resumes behind
        // it.
        copied = lt;
        gt = lt;
    }
    if (!changed) {
        return text;
    }
    out.append(QStringView(text).mid(copied));
    return out;
}

// Collects all edits first, since their positions refer to the unchanged text, and applies them
// from front to back. The rewrite function is called for each link found and answers the same
// address to leave it alone; when no link changes, the input is returned as it is.
QString rewriteLinks(
    const QString& text, const std::function<QString(const QString&)>& rewrite, bool linkTexts)
{
    struct Edit
    {
        qsizetype start;
        qsizetype end;
        QString replacement;
    };
    std::vector<Edit> edits;
    qsizetype outSize = text.size();
    QHash<QString, QString> texts;
    std::vector<std::pair<QString, QString>> withLt;  // texts holding "<": replaced one by one
    forEachLink(text, [&](qsizetype s, qsizetype e) {
        const QString link = text.mid(s, e - s);
        QString replacement = rewrite(link);
        if (replacement == link) {
            return;
        }
        if (linkTexts) {
            // replaceLinkTexts() ends a key at the first "<", so an address holding one could
            // never match there. A ">" cannot occur, as it ends the address.
            if (link.contains(QLatin1Char('<'))) {
                withLt.emplace_back(link, replacement);
            } else if (!texts.contains(link)) {
                // The first replacement of a repeated address decides for its link texts.
                texts.insert(link, replacement);
            }
        }
        outSize += replacement.size() - (e - s);
        edits.push_back({s, e, std::move(replacement)});
    });
    if (edits.empty()) {
        return text;
    }
    // The result is written once, at its final size.
    QString out;
    out.reserve(outSize);
    qsizetype copied = 0;
    for (const Edit& edit : edits) {
        out.append(QStringView(text).mid(copied, edit.start - copied));
        out.append(edit.replacement);
        copied = edit.end;
    }
    out.append(QStringView(text).mid(copied));
    if (!linkTexts) {
        return out;
    }
    // Runs after the edits, whose positions a change in the link texts would have shifted.
    out = replaceLinkTexts(out, texts);
    for (const auto& [key, value] : withLt) {
        out.replace(
            QLatin1Char('>') + key + QStringLiteral("</"), QLatin1Char('>') + value + QStringLiteral("</"));
    }
    return out;
}

}  // namespace LinkScan
