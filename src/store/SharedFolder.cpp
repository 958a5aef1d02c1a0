/*
 * Separates the users of one shared folder by a stored ten-character id. GetUserID() reads the id
 * or makes it, and its value after "clip" names the private table that CreaClipboardUtente()
 * rebuilds and AzzeraListID() updates; both reach the same table as long as the stored id stays
 * the same. SendingBusy() needs no id: it asks SendingLock about ServerPath.
 */
#include "SharedFolder.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include "Database.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "SendingLock.h"
#include "Settings.h"
#include "StoreGlobals.h"
#include "TableDefinition.h"

namespace Release2 {

bool isValidUserID(const QString& id)
{
    static const QRegularExpression re(QStringLiteral("^[A-Z0-9]{10}$"));
    return re.match(id).hasMatch();
}

QString GetUserID()
{
    VBW_PROC("Release2", "GetUserID");
    const QString stored =
        Module1::GetSettingX(QLatin1String(Module1::AppName), QStringLiteral("User"), QStringLiteral("ID"));
    if (isValidUserID(stored)) {
        return stored;
    }
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString id;
    for (int i = 0; i < 10; ++i) {
        // bounded(36) gives 0 to 35, the places of the 36 characters, so the closing zero byte at
        // place 36 is never drawn.
        id += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(36)]);
    }
    Module1::SaveSettingX(QLatin1String(Module1::AppName), QStringLiteral("User"), QStringLiteral("ID"), id);
    return id;
}

QString TabellaClipboardUtente()
{
    VBW_PROC("Release2", "TabellaClipboardUtente");
    return QStringLiteral("clip") + GetUserID();
}

bool CreaClipboardUtente(vdb::Database& db)
{
    VBW_PROC("Release2", "CreaClipboardUtente");
    const QString table = TabellaClipboardUtente();
    try {
        db.exec(QStringLiteral("DROP TABLE IF EXISTS ") + TableDefinition::quote(table));
    } catch (const vdb::DbError&) {
    }
    try {
        TableDefinition::read(db, QStringLiteral("clip")).createCopy(db, table);
    } catch (const vdb::DbError&) {
    }
    try {
        // The result rests on this statement alone: it fails when there is no table, and it
        // empties whichever table is there, the new copy or an old one that could not be dropped.
        db.exec(QStringLiteral("DELETE FROM ") + TableDefinition::quote(table));
        return true;
    } catch (const vdb::DbError&) {
        return false;
    }
}

void AzzeraListID(vdb::Database& db)
{
    VBW_PROC("Release2", "AzzeraListID");
    try {
        db.exec(QStringLiteral("UPDATE ") + TableDefinition::quote(TabellaClipboardUtente())
            + QStringLiteral(" SET listID = 0"));
    } catch (const vdb::DbError&) {
    }
}

bool SendingBusy()
{
    VBW_PROC("Release2", "SendingBusy");
    return SendingLock::mayBeHeld(ServerPath,
        [](const QString& why) { DialogService::show(DialogService::Icon::Warning, why, QMessageBox::Ok); });
}

}  // namespace Release2
