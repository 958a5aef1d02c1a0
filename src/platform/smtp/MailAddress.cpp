/*
 * Scans an address once, tracking quotes, to find its separating @; the domain is cut from that
 * position.
 */
#include "MailAddress.h"

namespace MailAddress {

qsizetype soleAt(const QString& address)
{
    bool quoted = false;
    qsizetype at = -1;
    for (qsizetype i = 0; i < address.size(); ++i) {
        const QChar c = address.at(i);
        if (quoted) {
            // A backslash hides the next character, so "a\"@b"@c.d stays quoted up to the third
            // quote and gives 7.
            if (c == QChar('\\'))
                ++i;
            else if (c == QChar('"'))
                quoted = false;
            continue;
        }
        if (c == QChar('"')) {
            quoted = true;
        } else if (c == QChar('@')) {
            if (at >= 0)
                return -1;
            at = i;
        }
    }
    return quoted ? -1 : at;
}

QString domainOf(const QString& address)
{
    const qsizetype at = soleAt(address);
    // An address such as "a@" also gives an empty domain.
    return at < 0 ? QString() : address.mid(at + 1);
}

}  // namespace MailAddress
