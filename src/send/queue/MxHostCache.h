#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Per recipient domain, the mail exchanger through which a direct delivery was accepted, with the
// addresses the configured DNS server gave for it (a later delivery connects to them, so that
// the name is never resolved by another resolver). Domains
// are kept as they stand in the address (two spellings are two entries); the first host stored for
// a domain stays, an empty one included, which then keeps the domain out of the cache for good.
class MxHostCache
{
public:
    void clear()
    {
        m_hosts.clear();
        m_addresses.clear();
    }
    void add(const QString& host, const QString& domain, const QStringList& addresses = QStringList());
    // The cached host of the domain, empty when there is none.
    QString host(const QString& domain) const;
    // The addresses cached with it (empty: the host is to be resolved by the socket).
    QStringList addresses(const QString& domain) const;
    bool contains(const QString& domain) const { return m_hosts.contains(domain); }
    qsizetype size() const { return m_hosts.size(); }

    // The domain of an address: what follows its one unquoted "@". An address with no "@" or more
    // than one outside quotes has no domain (empty).
    static QString emailDomain(const QString& address);
    // True when the address has exactly one "@" outside a quoted local part and text on both sides.
    static bool hasOneAt(const QString& address);

private:
    QHash<QString, QString> m_hosts;
    QHash<QString, QStringList> m_addresses;
};
