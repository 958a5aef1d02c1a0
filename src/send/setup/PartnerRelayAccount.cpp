/*
 * Answers questions about a partner's relay account from the settings, through one shared instance
 * per partner. value() works out the port afresh at each call and looks for other keys in m_kept
 * before it reads the settings. isPublicName() builds on it, so a caller can recognise the label
 * in the server box and then fetch the real login by key.
 */
#include "PartnerRelayAccount.h"

#include "NumberText.h"
#include "PartnerRelayAccounts.h"
#include "Settings.h"
#include "SettingsStore.h"

PartnerRelayAccount::PartnerRelayAccount(
    const QString& section, const QString& portSection, const QStringList& keys)
    : m_section(section)
    , m_portSection(portSection)
    , m_keys(keys)
{
    // This name must stay equal to what storedName() gives for "password", because that is the
    // value read later.
    Settings::registerSecretValue(
        QString::fromLatin1(Module1::AppName), m_section, QStringLiteral("Password"));
}

namespace {

// The stored value names of the keys (the same settings the queue's PartnerRelayAccounts reads).
QString storedName(const QString& key)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("name"), QStringLiteral("Name")},
        {QStringLiteral("username"), QStringLiteral("Username")},
        {QStringLiteral("password"), QStringLiteral("Password")},
        {QStringLiteral("publicname"), QStringLiteral("PublicName")},
        {QStringLiteral("logtext"), QStringLiteral("LogText")},
        {QStringLiteral("replace"), QStringLiteral("Replace")},
    };
    return names.value(key);
}

}  // namespace

QString PartnerRelayAccount::value(const QString& key)
{
    // Answered before the key check, because "port" is in neither partner's key list.
    if (key == QLatin1String("port")) {
        // Never kept: the wizard stores a new port and reads it back at once.
        const QString stored =
            Module1::GetSettingX(Module1::AppName, m_portSection, QStringLiteral("PortNumber"));
        const qint64 n = qint64(NumberText::read(stored));
        // "587" comes back as "587", while "0" or "70000" gives "25".
        return n <= 0 || n > 65535 ? QStringLiteral("25") : QString::number(n);
    }
    if (!m_keys.contains(key)) {
        return QString();
    }
    const QString kept = m_kept.value(key);
    if (!kept.isEmpty()) {
        return kept;
    }
    const QString read = Module1::GetSettingXAnyUser(Module1::AppName, m_section, storedName(key));
    if (!read.isEmpty()) {
        m_kept.insert(key, read);
        return read;
    }
    // This replacement is not put into m_kept, so a text set later is found at the next call.
    if (key == QLatin1String("logtext")) {
        // A text that never occurs in a log stands for an unset one.
        return QString(33, QLatin1Char('='));
    }
    return QString();
}

bool PartnerRelayAccount::isPublicName(const QString& server)
{
    const QString name = value(QStringLiteral("publicname"));
    // Without the check for an empty name, an account that is not configured would match an empty
    // server box.
    return !name.isEmpty() && server == name;
}

void PartnerRelayAccount::forget()
{
    m_kept.clear();
}

PartnerRelayAccount& PartnerRelayAccount::corvane()
{
    // Created on the first call and then shared, so kept values serve all callers until forget().
    // The key list has no "logtext" or "replace", so value() answers those with an empty string
    // here.
    static PartnerRelayAccount account(PartnerRelayAccounts::section(PartnerRelayAccounts::Corvane),
        QStringLiteral("SmtpWizard"),
        {QStringLiteral("name"), QStringLiteral("username"), QStringLiteral("password"),
            QStringLiteral("publicname")});
    return account;
}

PartnerRelayAccount& PartnerRelayAccount::kestrix()
{
    static PartnerRelayAccount account(PartnerRelayAccounts::section(PartnerRelayAccounts::Kestrix),
        QStringLiteral("KestrixSmtpWizard"),
        {QStringLiteral("name"), QStringLiteral("username"), QStringLiteral("password"),
            QStringLiteral("publicname"), QStringLiteral("logtext"), QStringLiteral("replace")});
    return account;
}
