/*
 * Builds a partner's relay account from the settings at each request and keeps no copy here.
 * matches() compares the account's public name with the server entered and hands the account over
 * only when they agree.
 */
#include "PartnerRelayAccounts.h"

#include "Settings.h"
#include "SettingsStore.h"

namespace {

QString value(const QString& section, const char* key)
{
    return Module1::GetSettingX(QString::fromLatin1(Module1::AppName), section, QString::fromLatin1(key));
}

}  // namespace

QString PartnerRelayAccounts::section(Partner partner)
{
    return partner == Corvane ? QStringLiteral("PartnerRelayCorvane") : QStringLiteral("PartnerRelayKestrix");
}

void PartnerRelayAccounts::registerSecrets()
{
    // The passwords are kept in the protected form, like every stored password.
    for (const Partner p : {Corvane, Kestrix})
        Settings::registerSecretValue(
            QString::fromLatin1(Module1::AppName), section(p), QStringLiteral("Password"));
}

QString PartnerRelayAccounts::publicName(Partner partner)
{
    return value(section(partner), "PublicName");
}

PartnerRelayAccounts::Account PartnerRelayAccounts::account(Partner partner)
{
    // Must come before the password is read below, so that the settings already know that value as
    // a protected one.
    registerSecrets();
    const QString s = section(partner);
    Account a;
    a.publicName = value(s, "PublicName");
    a.host = value(s, "Name");
    a.username = value(s, "Username");
    a.password = value(s, "Password");
    const QString wizard =
        partner == Corvane ? QStringLiteral("SmtpWizard") : QStringLiteral("KestrixSmtpWizard");
    bool ok = false;
    const int port = value(wizard, "PortNumber").toInt(&ok);
    // Text that is no number, or one outside 1 to 65535, falls back to 25: "587" gives 587,
    // "70000" gives 25.
    a.port = ok && port > 0 && port <= 65535 ? port : 25;
    // The login method and SSL are fixed for each partner; no setting changes them.
    a.authMethod = partner == Corvane ? 16 : 8;
    a.ssl = partner == Kestrix;
    return a;
}

bool PartnerRelayAccounts::matches(Partner partner, const QString& host, Account* out)
{
    if (host.isEmpty())
        return false;
    const Account a = account(partner);
    if (a.publicName.isEmpty() || a.publicName != host)
        return false;
    // A caller that only wants the yes or no passes null; without a match `out` stays untouched.
    if (out)
        *out = a;
    return true;
}

QString PartnerRelayAccounts::logText()
{
    // The login as the relay's account writes it into a transcript.
    return value(section(Kestrix), "Username");
}

QString PartnerRelayAccounts::logReplacement()
{
    return QStringLiteral("********");
}
