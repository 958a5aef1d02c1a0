#include "RecipientBlacklist.h"

#include "MxHostCache.h"

QString RecipientBlacklist::key(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QChar(' ') || c == QChar('\t') || c == QChar('"') || c == QChar('\r') || c == QChar('\n'))
            continue;
        out.append(c);
    }
    return out.toUpper();
}

QSet<QString> RecipientBlacklist::entries(const QString& lines)
{
    QSet<QString> out;
    QString text = lines;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
    for (const QString& line : text.split(QChar('\n'), Qt::SkipEmptyParts)) {
        const QString k = key(line);
        if (!k.isEmpty())
            out.insert(k);
    }
    return out;
}

bool RecipientBlacklist::isAddressBlocked(const QString& address) const
{
    // Most runs have no blacklist: no key is made for every message then.
    if (m_addresses.isEmpty())
        return false;
    // The looked-up address is only trimmed: a blank inside it can match no entry, which has none.
    const QString k = address.trimmed().toUpper();
    return !k.isEmpty() && m_addresses.contains(k);
}

bool RecipientBlacklist::isDomainBlocked(const QString& domain) const
{
    if (m_domains.isEmpty())
        return false;
    const QString k = domain.trimmed().toUpper();
    return !k.isEmpty() && m_domains.contains(k);
}

bool RecipientBlacklist::isBlocked(const QString& address) const
{
    return isAddressBlocked(address)
        || (!m_domains.isEmpty() && isDomainBlocked(MxHostCache::emailDomain(address)));
}
