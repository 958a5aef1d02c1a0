/*
 * Keeps three short histories in the settings store, told apart by a key prefix that reading,
 * adding and clearing take from one helper. Adding rereads a list, then rewrites its ten
 * positions; reading joins the positions that hold text. No copy stays in memory, so each call
 * works from the store.
 */
#include "Module1Senders.h"

#include <QStringList>

#include "Settings.h"
#include "ErrorTrap.h"

namespace Module1 {

namespace {

const QString kSection = QStringLiteral("Recent");

QString prefix(bool senderName, bool replyTo)
{
    if (senderName) {
        return QStringLiteral("SenderName");
    }
    return replyTo ? QStringLiteral("SenderReplyTo") : QStringLiteral("Sender");
}

QStringList stored(const QString& pre)
{
    QStringList values;
    for (int n = 0; n <= 9; ++n) {
        const QString v = GetSettingX(AppName, kSection, pre + QString::number(n)).trimmed();
        if (!v.isEmpty()) {
            values << v;
        }
    }
    return values;
}

void add(const QString& pre, const QString& value)
{
    if (value.isEmpty()) {
        return;
    }
    // Read before position 0 is overwritten below, or the former newest value would be lost.
    const QStringList old = stored(pre);
    if (old.contains(value, Qt::CaseSensitive)) {
        return;
    }
    SaveSettingX(AppName, kSection, pre + QStringLiteral("0"), value);
    // Shifts by one: with old = {a, b}, position 1 gets a, 2 gets b and 3 to 9 are emptied; of ten
    // old values, old[9] drops out.
    for (int n = 1; n <= 9; ++n) {
        SaveSettingX(
            AppName, kSection, pre + QString::number(n), n - 1 < old.size() ? old[n - 1] : QString());
    }
}

}  // namespace

QString MittentiRecenti(bool SenderName, bool ReplyTo)
{
    VBW_PROC("Module1", "MittentiRecenti", VBW_ARG(SenderName), VBW_ARG(ReplyTo));
    const QString joined = stored(prefix(SenderName, ReplyTo)).join(QChar(RecentSeparator));
    // Both flags set means sender names, as in prefix(), so no leading separator then.
    if (!SenderName && ReplyTo) {
        return QChar(RecentSeparator) + joined;
    }
    return joined;
}

void AggiungiMittente(const QString& sEmail, const QString& sName, const QString& sReplyTo)
{
    VBW_PROC("Module1", "AggiungiMittente", VBW_ARG(sEmail), VBW_ARG(sName), VBW_ARG(sReplyTo));
    add(prefix(false, false), sEmail.toLower().trimmed());
    add(prefix(true, false), sName.trimmed());
    add(prefix(false, true), sReplyTo);
}

void ClearRecentSenders()
{
    VBW_PROC("Module1", "ClearRecentSenders");
    for (int n = 0; n <= 9; ++n) {
        for (const QString& pre : {prefix(false, false), prefix(true, false), prefix(false, true)}) {
            SaveSettingX(AppName, kSection, pre + QString::number(n), QString());
        }
    }
}

}  // namespace Module1
