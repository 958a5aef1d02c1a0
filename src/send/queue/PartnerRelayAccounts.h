#pragma once

#include <QString>

// The test relay accounts of the two partner SMTP relays, kept as settings that are empty until
// the partner's details are installed. A user who enters a partner's public name as his SMTP
// server sends through that partner's real host with its account. Nothing here hands the password
// to anyone but the queue that applies the account.
class PartnerRelayAccounts
{
public:
    enum Partner { Corvane, Kestrix };

    struct Account
    {
        QString publicName;
        QString host;
        int port = 25;
        QString username;
        QString password;
        int authMethod = 0;  // 16 (LOGIN) for Corvane, 8 (CRAM-MD5) for Kestrix
        bool ssl = false;
    };

    // The settings section of a partner ("PartnerRelay<Name>": PublicName, Name, Username,
    // Password; the port comes from the partner's port wizard, 25 when it found none).
    static QString section(Partner partner);
    // Marks the partners' passwords as values kept in the protected form.
    static void registerSecrets();
    static QString publicName(Partner partner);

    // The Kestrix account's login text, masked in the written log, and the text put in its place.
    // Both empty while the account is not installed.
    static QString logText();
    static QString logReplacement();

private:
    // Only the queue's routes, which apply an account, get its password.
    friend struct QueueRoutes;
    static Account account(Partner partner);
    // True (and `account` filled) when `host` is the partner's public name, compared exactly; an
    // empty public name never matches.
    static bool matches(Partner partner, const QString& host, Account* account);
};
