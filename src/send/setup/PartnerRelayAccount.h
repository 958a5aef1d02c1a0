#pragma once

// The test relay account of one partner relay service, answered by key: "name" (host name),
// "username", "password", "publicname" (the text the send page's server box shows instead of the
// host), "port" (the port the partner's wizard found) and, for one partner, "logtext" and
// "replace" (a text the queue's log hides and its mask).
//
// The account values are settings of the installation with empty defaults, the ones the sending
// queue's PartnerRelayAccounts reads (section PartnerRelay<Partner>: Name, Username, Password,
// PublicName, and LogText, Replace), the user's value first, else the machine-wide one; the
// password is kept in the protected form of the settings store. Nothing secret ships with the
// program. An account without a public name is not configured and matches no server.

#include <QString>
#include <QHash>
#include <QStringList>

class PartnerRelayAccount
{
public:
    // `section` holds the account's settings; `portSection` the wizard's PortNumber value.
    PartnerRelayAccount(const QString& section, const QString& portSection, const QStringList& keys);

    // The value under `key` (compared exactly); empty for a key this account does not know.
    // A non-empty value is read once and kept; an empty one is read again at the next request.
    QString value(const QString& key);

    // True when `server` is this account's public name (exact, case counts) and that name is
    // not empty.
    bool isPublicName(const QString& server);

    // Tests: forget the kept values.
    void forget();

    static PartnerRelayAccount& corvane();
    static PartnerRelayAccount& kestrix();

private:
    QString m_section;
    QString m_portSection;
    QStringList m_keys;
    QHash<QString, QString> m_kept;
};
