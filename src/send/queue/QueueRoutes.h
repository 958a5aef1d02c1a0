#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class SmtpClient;

// One server the queue hands messages to: the relay, or the backup server that takes over when
// direct delivery fails. An empty host on the relay route means direct delivery.
struct QueueRoute
{
    QString host;
    int port = 0;  // 0: the default port of the security
    QString login;
    QString password;
    bool authenticate = false;
    bool ssl = false;

    // The client's security mode for this route: none, implicit TLS on port 465 or the default
    // port, STARTTLS on any other.
    int security() const;
    // The route's values for the trace, each named `prefix` + the name the queue has always given
    // it (HostName, Port, Login, Password, Authenticate, SSL); the password only by its name.
    QString traceText(const char* prefix) const;
};

// The two routes of one run as the queue uses them: each with the login method the queue found
// for it (or a partner relay's own), and whether the backup takes over at all. A queue configured
// again keeps what a new value cannot replace: a port out of range, a method not found.
struct QueueRoutes
{
    struct Used
    {
        QueueRoute route;
        int authMethod = 0;  // SmtpClient::Auth…; 0 before a method is known
        bool methodKnown = false;  // given by the partner relay rule, not to be looked for
    };

    Used relay;
    Used backup;
    bool backupEnabled = false;
    // A partner's account replaced the relay the owner gave: its password is not the owner's.
    bool partnerRelay = false;

    // Takes the owner's routes: hosts trimmed, a port outside 0-65535 keeps the previous one, and
    // a partner relay's public name replaced by the partner's host and account (the login then on,
    // its method known). Without a backup the backup route is empty.
    void take(const QueueRoute& relayRoute, const std::optional<QueueRoute>& backupRoute);
    // Every form the two routes' credentials take on the wire, for the masks of the logs.
    QStringList secretForms() const;

    // A message's first attempt: `client` on the relay (its own port, 0 for the default of its
    // security, also after an earlier message of the client went to a mail exchanger).
    void loadRelay(SmtpClient& client) const;
    // Direct delivery failed: `client` on the backup server, at its own port, else at the relay's
    // port as its server test used.
    void loadBackup(SmtpClient& client) const;

private:
    // A partner's public name as the host: the partner's real host with its account.
    static void applyPartnerRelays(Used& used, bool* partner);
};
