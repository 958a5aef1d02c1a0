/*
 * Stores a queue's relay and backup routes in normalised form and copies one of them into an SMTP
 * client for an attempt. take() has to run first, because secretForms() and both load methods read
 * what it stored, including a partner's account that replaced the given one.
 */
#include "QueueRoutes.h"

#include "ErrorTrap.h"
#include "PartnerRelayAccounts.h"
#include "SecretMask.h"
#include "SmtpClient.h"

// There is no break after a match, so the second partner is compared with the host the first has
// just put in. `partner` may be null, as for the backup.
void QueueRoutes::applyPartnerRelays(Used& used, bool* partner)
{
    for (const auto p : {PartnerRelayAccounts::Corvane, PartnerRelayAccounts::Kestrix}) {
        PartnerRelayAccounts::Account a;
        if (!PartnerRelayAccounts::matches(p, used.route.host, &a))
            continue;
        used.route.host = a.host;
        used.route.port = a.port;
        used.route.login = a.username;
        used.route.password = a.password;
        used.route.ssl = a.ssl;
        used.route.authenticate = true;
        used.authMethod = a.authMethod;
        used.methodKnown = true;
        if (partner)
            *partner = true;
    }
}

int QueueRoute::security() const
{
    // Without ssl the port is not looked at: even 465 gives no TLS.
    if (!ssl)
        return SmtpClient::SecurityNone;
    return (port == 0 || port == 465) ? SmtpClient::SecurityImplicitTls : SmtpClient::SecurityStartTls;
}

QString QueueRoute::traceText(const char* prefix) const
{
    const auto name = [prefix](const char* n) { return QByteArray(prefix) + n; };
    return QStringList{vbwParamText(name("HostName").constData(), host),
        vbwParamText(name("Port").constData(), port), vbwParamText(name("Login").constData(), login),
        vbwParamText(name("Password").constData(), vbwSecretValue{}),
        vbwParamText(name("Authenticate").constData(), authenticate),
        vbwParamText(name("SSL").constData(), ssl)}
        .join(QStringLiteral(", "));
}

void QueueRoutes::take(const QueueRoute& relayRoute, const std::optional<QueueRoute>& backupRoute)
{
    // Ports are 1-65535; anything else keeps the previous value (0 on a new queue: the default).
    const auto validPort = [](int p, int previous) { return (p >= 0 && p <= 65535) ? p : previous; };
    const auto taken = [&validPort](const QueueRoute& r, const QueueRoute& previous) {
        QueueRoute t = r;
        t.host = r.host.trimmed();
        // With 587 stored, a new value of 70000 leaves 587, while 0 is accepted and goes back to
        // the default.
        t.port = validPort(r.port, previous.port);
        return t;
    };
    relay.route = taken(relayRoute, relay.route);
    relay.methodKnown = false;
    applyPartnerRelays(relay, &partnerRelay);

    backup.route = taken(backupRoute.value_or(QueueRoute()), backup.route);
    backup.methodKnown = false;
    applyPartnerRelays(backup, nullptr);
    backupEnabled = backupRoute.has_value();
}

QStringList QueueRoutes::secretForms() const
{
    // SetSmtpServer calls this before it clears the credentials of a route that does not log in,
    // so those are masked too.
    QStringList forms = SecretMask::forms(relay.route.login, relay.route.password);
    forms += SecretMask::forms(backup.route.login, backup.route.password);
    forms.removeDuplicates();
    return forms;
}

void QueueRoutes::loadRelay(SmtpClient& client) const
{
    client.setHost(relay.route.host);
    // Drops the exchanger addresses that an earlier direct delivery may have set on this client;
    // they do not belong to the relay.
    client.setHostAddresses({});
    client.setLogin(relay.route.login);
    client.setPassword(relay.route.password);
    client.setSecurity(relay.route.security());
    client.setPort(relay.route.port);
    // startAttempt() reads an empty host with AuthNone as direct delivery, so a method still
    // unknown (0) has to become AuthNone.
    client.setAuthentication(relay.authMethod > 0 ? relay.authMethod : int(SmtpClient::AuthNone));
}

void QueueRoutes::loadBackup(SmtpClient& client) const
{
    client.setHost(backup.route.host);
    client.setHostAddresses({});
    client.setSecurity(backup.route.security());
    client.setPort(backup.route.port > 0 ? backup.route.port : relay.route.port);
    client.setLogin(backup.route.login);
    client.setPassword(backup.route.password);
    client.setAuthentication(backup.authMethod > 0 ? backup.authMethod : int(SmtpClient::AuthNone));
}
