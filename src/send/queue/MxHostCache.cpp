/*
 * Keeps two maps under the same domain key, the host and its addresses, and answers an unknown
 * domain with an empty value.
 */
#include "MxHostCache.h"

#include "MailAddress.h"

void MxHostCache::add(const QString& host, const QString& domain, const QStringList& addresses)
{
    if (domain.isEmpty() || m_hosts.contains(domain))
        return;
    m_hosts.insert(domain, host);
    if (!addresses.isEmpty())
        m_addresses.insert(domain, addresses);
}

QStringList MxHostCache::addresses(const QString& domain) const
{
    return m_addresses.value(domain);
}

QString MxHostCache::host(const QString& domain) const
{
    if (domain.isEmpty())
        return {};
    return m_hosts.value(domain);
}

QString MxHostCache::emailDomain(const QString& address)
{
    return MailAddress::domainOf(address.trimmed());
}

bool MxHostCache::hasOneAt(const QString& address)
{
    const qsizetype at = MailAddress::soleAt(address);
    // Needs text on both sides: "a@b" passes (1 + 1 < 3), "a@" fails (2 < 2) and so does "@b".
    return at > 0 && at + 1 < address.size();
}
