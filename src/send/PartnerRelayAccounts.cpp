/*
 * Builds a partner relay's account from stored settings and values fixed for each partner. Nothing
 * is cached here: matches() and logText() both call account(), which reads the settings again each
 * time.
 */
#include "PartnerRelayAccounts.h"

#include "Settings.h"
#include "SettingsStore.h"

namespace {

QString value(const QString& section, const char* key)
{
    return Module1::GetSettingX(QString::fromLatin1(Module1::AppName), section, QString::fromLatin1(key));
}

} // namespace

QString PartnerRelayAccounts::section(Partner partner)
{
    // Any value other than Corvane selects the Kestrix section; account() picks the wizard section
    // and the authentication method the same way.
    return partner == Corvane ? QStringLiteral("PartnerRelayCorvane") : QStringLiteral("PartnerRelayKestrix");
}

PartnerRelayAccounts::Account PartnerRelayAccounts::account(Partner partner)
{
    const QString s = section(partner);
    // The password is kept in the protected form, like every stored password.
    Settings::registerSecretValue(QString::fromLatin1(Module1::AppName), s, QStringLiteral("Password"));
    Account a;
    a.publicName = value(s, "PublicName");
    a.host = value(s, "Name");
    a.username = value(s, "Username");
    a.password = value(s, "Password");
    const QString wizard = partner == Corvane ? QStringLiteral("SmtpWizard") : QStringLiteral("KestrixSmtpWizard");
    bool ok = false;
    const int port = value(wizard, "PortNumber").toInt(&ok);
    // The port comes from the wizard's section, not the account's own. "587" is kept; an empty
    // text, "abc", "0" or "70000" gives 25.
    a.port = ok && port > 0 && port <= 65535 ? port : 25;
    a.authMethod = partner == Corvane ? 16 : 8;
    a.ssl = partner == Kestrix;
    return a;
}

bool PartnerRelayAccounts::matches(Partner partner, const QString& host, Account* out)
{
    if (host.isEmpty())
        return false;
    const Account a = account(partner);
    // The caller's host is compared with the public name, case included, and not with the host the
    // account connects to.
    if (a.publicName.isEmpty() || a.publicName != host)
        return false;
    // out may be null when only the answer matters; it is left untouched when there is no match.
    if (out)
        *out = a;
    return true;
}

QString PartnerRelayAccounts::logText()
{
    const Account a = account(Kestrix);
    if (a.username.isEmpty())
        return {};
    // The login as the relay's account writes it into a transcript.
    return a.username;
}

QString PartnerRelayAccounts::logReplacement()
{
    // The length is fixed, so the mask does not show how long the login is.
    return QStringLiteral("********");
}
