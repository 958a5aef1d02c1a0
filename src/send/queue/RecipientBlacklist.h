#pragma once

#include <QSet>
#include <QString>

// The two blacklists of a run: whole addresses and whole domains, compared without regard to case.
// One entry per line; blanks, tabs and double quotes anywhere in a line are dropped, so a pasted
// "  \"Someone@Example.com\"  " is the entry SOMEONE@EXAMPLE.COM. A domain entry blocks exactly that
// domain: its subdomains are not blocked.
class RecipientBlacklist
{
public:
    void setAddresses(const QString& lines) { m_addresses = entries(lines); }
    void setDomains(const QString& lines) { m_domains = entries(lines); }

    bool isAddressBlocked(const QString& address) const;
    bool isDomainBlocked(const QString& domain) const;
    // Either list; the domain is the part after the address's one unquoted "@".
    bool isBlocked(const QString& address) const;

    qsizetype addressCount() const { return m_addresses.size(); }
    qsizetype domainCount() const { return m_domains.size(); }

    // The key an entry or a looked-up value is reduced to.
    static QString key(const QString& text);

private:
    static QSet<QString> entries(const QString& lines);

    QSet<QString> m_addresses;
    QSet<QString> m_domains;
};
