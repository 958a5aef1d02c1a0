/*
 * Replaces HTML character references in one pass from left to right. At each "&" the text up to
 * the next ";" is tried as a number or as one of six names; what does not fit is copied unchanged.
 */
#include "CharacterReferences.h"

namespace {

bool isDigitOf(char16_t u, bool hex)
{
    return (u >= '0' && u <= '9') || (hex && ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')));
}

}  // namespace

namespace CharacterReferences {

QString decode(QStringView text, QChar nbsp)
{
    if (!text.contains(u'&')) {
        return text.toString();
    }
    struct Named
    {
        const char* name;
        QChar ch;
    };
    const Named named[] = {{"amp", u'&'}, {"lt", u'<'}, {"gt", u'>'}, {"quot", u'"'}, {"apos", u'\''}, {"nbsp", nbsp}};
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        const qsizetype semi = c == u'&' ? text.indexOf(u';', i + 1) : -1;
        // The longest reference an address meets is a hexadecimal one of six digits.
        if (semi < 0 || semi - i > 10) {
            out.append(c);
            ++i;
            continue;
        }
        const QStringView body = text.mid(i + 1, semi - i - 1);
        bool done = false;
        if (body.size() >= 2 && body.at(0) == u'#') {
            const bool hex = body.at(1) == u'x' || body.at(1) == u'X';
            const QStringView digits = body.mid(hex ? 2 : 1);
            bool ok = !digits.isEmpty();
            for (const QChar d : digits) {
                // The digits are checked by hand because toUInt would also accept surrounding
                // blanks.
                ok = ok && isDigitOf(d.unicode(), hex);
            }
            if (ok) {
                const uint code = digits.toUInt(&ok, hex ? 16 : 10);
                const char32_t ch =
                    (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) ? 0xFFFD : code;
                out.append(QString::fromUcs4(&ch, 1));
                done = true;
            }
        } else {
            for (const Named& r : named) {
                if (body == QLatin1StringView(r.name)) {
                    out.append(r.ch);
                    done = true;
                    break;
                }
            }
        }
        if (done) {
            // Goes on behind the semicolon, so a decoded "&" is not read again: "&amp;lt;" becomes
            // "&lt;".
            i = semi + 1;
        } else {
            // Only the "&" is copied, and the characters after it are still examined: "&&lt;"
            // becomes "&<".
            out.append(c);
            ++i;
        }
    }
    return out;
}

}  // namespace CharacterReferences
