#include "LinkScan.h"

#include <bitset>
#include <utility>
#include <vector>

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
    const char16_t first = lowerAscii(char16_t(static_cast<unsigned char>(needle.data()[0])));
    const char16_t firstUpper = (first >= u'a' && first <= u'z') ? char16_t(first - 32) : first;
    const char16_t* t = text.utf16();
    const qsizetype last = size - n;
    for (qsizetype i = from; i <= last; ++i) {
        const char16_t c = t[i];
        if ((c == first || c == firstUpper) && matchesAt(text, i, needle)) {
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

FoldedNeedle::FoldedNeedle(const QString& needle) : m_text(needle)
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
            if (matchesAt(text, j, QLatin1StringView("http://")) || matchesAt(text, j, QLatin1StringView("https://"))) {
                return j;
            }
        }
        ++i;
    }
}

qsizetype urlEnd(QStringView text, qsizetype from)
{
    const qsizetype h = findCI(text, QLatin1StringView("http"), from);
    if (h < 0) {
        return -1;
    }
    const char16_t* t = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = h; i < size; ++i) {
        const char16_t c = t[i];
        if (c == u' ' || c == u'>' || c == u'"') {
            return i;
        }
    }
    return -1;
}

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

QString attributeText(QStringView address)
{
    QString out;
    out.reserve(address.size() + 16);
    for (const QChar c : address) {
        if (c == u'&') {
            out.append(QLatin1StringView("&amp;"));
        } else if (c == u'\u00a0') {
            out.append(QLatin1StringView("&nbsp;"));
        } else if (c == u'"') {
            out.append(QLatin1StringView("&quot;"));
        } else {
            out.append(c);
        }
    }
    return out;
}

QString replaceLinkTexts(const QString& text, const QHash<QString, QString>& map)
{
    if (map.isEmpty()) {
        return text;
    }
    qsizetype minLen = -1;
    qsizetype maxLen = 0;
    std::bitset<65536> firsts;  // the first characters of the keys: most ">" are passed over at once
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype n = it.key().size();
        minLen = (minLen < 0 || n < minLen) ? n : minLen;
        maxLen = n > maxLen ? n : maxLen;
        firsts.set(it.key().at(0).unicode());
    }
    const char16_t* t = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    QString out;
    qsizetype copied = 0;  // text before this position is in `out`
    bool changed = false;
    for (qsizetype gt = text.indexOf(u'>'); gt >= 0 && gt + 1 < size; gt = text.indexOf(u'>', gt + 1)) {
        if (!firsts.test(t[gt + 1])) {
            continue;
        }
        // The key runs up to the next "<", which must begin "</"; a key holds no "<" or ">".
        const qsizetype limit = gt + 1 + maxLen < size ? gt + 1 + maxLen : size - 1;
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
        copied = lt;
        gt = lt;
    }
    if (!changed) {
        return text;
    }
    out.append(QStringView(text).mid(copied));
    return out;
}

QString rewriteLinks(const QString& text, const std::function<QString(const QString&)>& rewrite, bool linkTexts)
{
    QString out;
    qsizetype copied = 0;
    bool changed = false;
    QHash<QString, QString> texts;
    std::vector<std::pair<QString, QString>> withLt;  // texts holding "<": replaced one by one
    forEachLink(text, [&](qsizetype s, qsizetype e) {
        const QString link = text.mid(s, e - s);
        const QString replacement = rewrite(link);
        if (replacement == link) {
            return;
        }
        if (!changed) {
            out.reserve(text.size() + text.size() / 4);
            changed = true;
        }
        out.append(QStringView(text).mid(copied, s - copied));
        out.append(replacement);
        copied = e;
        if (!linkTexts) {
            return;
        }
        if (link.contains(QLatin1Char('<'))) {
            withLt.emplace_back(link, replacement);
        } else if (!texts.contains(link)) {
            texts.insert(link, replacement);
        }
    });
    if (!changed) {
        return text;
    }
    out.append(QStringView(text).mid(copied));
    if (!linkTexts) {
        return out;
    }
    out = replaceLinkTexts(out, texts);
    for (const auto& [key, value] : withLt) {
        out.replace(QLatin1Char('>') + key + QStringLiteral("</"), QLatin1Char('>') + value + QStringLiteral("</"));
    }
    return out;
}

}  // namespace LinkScan
