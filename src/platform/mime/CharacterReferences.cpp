/*
 * Replaces HTML character references in one pass from left to right. At an ampersand it looks a
 * short way ahead for the semicolon and reads what lies between as a number or as a name from a
 * table; what matches neither is left as it stands. Plain stretches are copied in blocks, with
 * `copied` marking how far the output has come.
 */
#include "CharacterReferences.h"

#include <algorithm>
#include <iterator>
#include <span>

namespace {

bool isDigitOf(char16_t u, bool hex)
{
    return (u >= '0' && u <= '9') || (hex && ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')));
}

}  // namespace

namespace CharacterReferences {

QString decode(QStringView text, QChar nbsp, Names names)
{
    if (!text.contains(u'&')) {
        return text.toString();
    }
    struct Named
    {
        QStringView name;
        QChar ch;
    };
    // The references addresses and links meet, and the few named ones a message's text uses.
    const Named allNamed[] = {{u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''},
        {u"nbsp", nbsp}, {u"copy", QChar(0x00A9)}, {u"reg", QChar(0x00AE)}, {u"euro", QChar(0x20AC)},
        {u"hellip", QChar(0x2026)}, {u"mdash", QChar(0x2014)}, {u"ndash", QChar(0x2013)},
        {u"laquo", QChar(0x00AB)}, {u"raquo", QChar(0x00BB)}, {u"rsquo", QChar(0x2019)},
        {u"lsquo", QChar(0x2018)}, {u"rdquo", QChar(0x201D)}, {u"ldquo", QChar(0x201C)},
        {u"bull", QChar(0x2022)}, {u"middot", QChar(0x00B7)}, {u"deg", QChar(0x00B0)}};
    // The markup's own six come first; a message's text reads the rest too, in any case.
    const bool wholeText = names == Names::Text;
    const std::span<const Named> named(allNamed, wholeText ? std::size(allNamed) : 6);
    const Qt::CaseSensitivity cs = wholeText ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    const char16_t* t = text.utf16();
    qsizetype copied = 0;  // text before this position is in `out`
    for (qsizetype amp = text.indexOf(u'&'); amp >= 0; amp = text.indexOf(u'&', amp + 1)) {
        // The longest reference an address meets is a hexadecimal one of six digits: its ";" is
        // within the ten characters behind the "&".
        const qsizetype end = std::min<qsizetype>(n, amp + 11);
        qsizetype semi = amp + 1;
        while (semi < end && t[semi] != u';') {
            ++semi;
        }
        // No semicolon in reach: the ampersand stays, to be copied with the text around it by a
        // later append.
        if (semi == end) {
            continue;
        }
        const QStringView body = text.mid(amp + 1, semi - amp - 1);
        bool done = false;
        if (body.size() >= 2 && body.at(0) == u'#') {
            const bool hex = body.at(1) == u'x' || body.at(1) == u'X';
            const QStringView digits = body.mid(hex ? 2 : 1);
            // "&#x;" has no digits and so stays as written.
            bool ok = !digits.isEmpty();
            for (const QChar d : digits) {
                // toUInt() alone would also take a plus sign; this check keeps "&#+64;" as text.
                ok = ok && isDigitOf(d.unicode(), hex);
            }
            if (ok) {
                // The search window leaves at most eight decimal or seven hexadecimal digits,
                // which fit a uint.
                const uint code = digits.toUInt(&ok, hex ? 16 : 10);
                const char32_t ch =
                    (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) ? 0xFFFD
                                                                                                : code;
                out.append(text.mid(copied, amp - copied));
                // A character above U+FFFF, such as "&#x1F600;", becomes a surrogate pair here.
                out.append(QString::fromUcs4(&ch, 1));
                done = true;
            }
        } else {
            for (const Named& r : named) {
                if (body.compare(r.name, cs) == 0) {
                    out.append(text.mid(copied, amp - copied));
                    out.append(r.ch);
                    done = true;
                    break;
                }
            }
        }
        // Moving on to the semicolon keeps a result from being decoded again: "&amp;lt;" gives
        // "&lt;". Without a match the search resumes right behind the ampersand, so "&a&amp;"
        // gives "&a&".
        if (done) {
            copied = semi + 1;
            amp = semi;
        }
    }
    out.append(text.mid(copied));
    return out;
}

}  // namespace CharacterReferences
