/*
 * Remembers the first host given for each domain and extracts domains from addresses. Both address
 * functions rely on soleAt(), and nothing here folds case, so callers must spell a domain the same
 * way each time.
 */
#include "MxHostCache.h"

namespace {

// Position of the one unquoted "@", or -1 when there is none or more than one.
qsizetype soleAt(const QString& address)
{
    // In "a@b"@x.org, quotes included, the "@" at 2 is skipped as quoted and 5 is returned.
    bool quoted = false;
    qsizetype at = -1;
    for (qsizetype i = 0; i < address.size(); ++i) {
        const QChar c = address.at(i);
        if (quoted) {
            // Skips the escaped character, so an escaped quote does not end the quoted part.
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
    // A quote left open makes the address unusable, even with an "@" before it.
    return quoted ? -1 : at;
}

} // namespace

void MxHostCache::add(const QString& host, const QString& domain)
{
    if (domain.isEmpty() || m_hosts.contains(domain))
        return;
    m_hosts.insert(domain, host);
}

QString MxHostCache::host(const QString& domain) const
{
    if (domain.isEmpty())
        return {};
    // An unknown domain gives an empty text, just like a stored empty host.
    return m_hosts.value(domain);
}

QString MxHostCache::emailDomain(const QString& address)
{
    const QString a = address.trimmed();
    const qsizetype at = soleAt(a);
    // "user@" also gives an empty text, which add() and host() both turn away.
    return at < 0 ? QString() : a.mid(at + 1);
}

bool MxHostCache::hasOneAt(const QString& address)
{
    const qsizetype at = soleAt(address);
    // Needs a character on each side: "a@b" passes, "@b" and "a@" fail. The address is not trimmed
    // here, so a blank counts as one.
    return at > 0 && at + 1 < address.size();
}
