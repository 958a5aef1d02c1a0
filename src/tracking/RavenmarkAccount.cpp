/*
 * Reads, writes and tests the tracking login held in the settings store. The functions don't call
 * check themselves: a caller tries a login with it and passes the login to keepAccepted only after
 * a successful answer. Nothing is cached here, so stored goes back to the settings on each call.
 */
#include "RavenmarkAccount.h"

#include "ErrorTrap.h"
#include "RavenmarkService.h"
#include "SecretBox.h"
#include "Settings.h"
#include "SettingsStore.h"

namespace {

const QString kSection = QStringLiteral("Ravenmark");

QString app()
{
    return QString::fromLatin1(Module1::AppName);
}

}  // namespace

namespace RavenmarkAccount {

Login stored()
{
    VBW_PROC("RavenmarkAccount", "stored");
    Login l;
    l.user = modRavenmark::TrimBlanks(Module1::GetSettingX(app(), kSection, QStringLiteral("Login")));
    bool found = false;
    // The raw form is read beside the usual one only to tell a clear value from a protected one;
    // the login returned takes its password from GetSettingX. A missing or empty value is not
    // written back.
    const QString raw = Settings::readValue(app(), kSection, QStringLiteral("Password"), false, &found);
    l.password = Module1::GetSettingX(app(), kSection, QStringLiteral("Password"));
    if (found && !raw.isEmpty() && !SecretBox::isProtected(raw)) {
        // An old clear value: kept from now on in the protected form only.
        Module1::SaveSettingX(app(), kSection, QStringLiteral("Password"), l.password);
    }
    return l;
}

void store(const QString& user, const QString& password)
{
    VBW_PROC("RavenmarkAccount", "store", VBW_ARG(user), VBW_SECRET(password));
    Module1::SaveSettingX(app(), kSection, QStringLiteral("Login"), modRavenmark::TrimBlanks(user));
    Module1::SaveSettingX(app(), kSection, QStringLiteral("Password"), password);
}

void clear()
{
    VBW_PROC("RavenmarkAccount", "clear");
    Module1::SaveSettingX(app(), kSection, QStringLiteral("Login"), QString());
    Module1::SaveSettingX(app(), kSection, QStringLiteral("Password"), QString());
}

QString check(const QString& user, const QString& password)
{
    VBW_PROC("RavenmarkAccount", "check", VBW_ARG(user), VBW_SECRET(password));
    return modRavenmark::PostToApi(QStringLiteral("listmailings.php"),
        {{QStringLiteral("l"), user}, {QStringLiteral("p"), password}}, true);
}

void keepAccepted(const QString& user, const QString& password, bool remember)
{
    VBW_PROC("RavenmarkAccount", "keepAccepted", VBW_ARG(user), VBW_SECRET(password), VBW_ARG(remember));
    // Without remember, a login stored earlier is emptied too, even if it belonged to another
    // user.
    if (remember)
        store(user, password);
    else
        clear();
}

}  // namespace RavenmarkAccount
