#include "DbConnections.h"

#include "Database.h"
#include "DbErrors.h"
#include "Notice.h"
#include "ErrorTrap.h"
#include "Messages.h"
#include "OpenConnections.h"
#include "StoreGlobals.h"
#include "Trace.h"

namespace Module1 {

std::unique_ptr<vdb::Database> PwdOpenDb(const QString& sPath, bool Excl)
{
    VBW_PROC("Module1", "PwdOpenDb", VBW_ARG(sPath), VBW_ARG(Excl));
    if (Excl) {
        // A file this program still has open can never be had to itself: that is a holder of our
        // own left open, not another user, and the log names it.
        const QStringList own = vdb::OpenConnections::holding(sPath);
        if (!own.isEmpty()) {
            const QString text =
                QStringLiteral("%1 is still open in this program (%2), so it cannot be opened exclusively.")
                    .arg(sPath, own.join(QStringLiteral(", ")));
            VBWPROTECTOR::WriteToLogFile(text);
            throw vdb::DbError(5 /* SQLITE_BUSY */, vdb::JetError::ExclusiveLock, text);
        }
    }
    return vdb::Database::open(sPath, DbPassword, Excl ? vdb::OpenMode::Exclusive : vdb::OpenMode::ReadWrite);
}

bool isValidDbPassword(const QString& pwd)
{
    if (pwd.isEmpty()) {
        return false;
    }
    for (QChar c : pwd) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool UpdatePwd()
{
    VBW_PROC("Module1", "UpdatePwd", VBW_SECRET(NewDbPassword));
    if (NewDbPassword.isEmpty()) {
        return false;
    }
    const QString newKey = NewDbPassword == QLatin1String("#") ? QString() : NewDbPassword;
    VBWPROTECTOR::registerSecret(newKey);
    if (!newKey.isEmpty() && !isValidDbPassword(newKey)) {
        // The security page only hands over letters and digits in lower case; anything else would
        // give a password the start-up prompt can never type.
        Notice::warn(Messaggio(66), 66);
        return false;
    }
    // Asking for the password in use (or removing none) changes nothing: the file is not touched,
    // nothing is shown, and the caller has no reason to restart.
    if (newKey == DbPassword) {
        return false;
    }

    std::unique_ptr<vdb::Database> db;
    try {
        db = PwdOpenDb(Store::listDbPath(ServerPath), true);
    } catch (const vdb::DbError& e) {
        if (!Release2::ProcessDbError(e.jetNumber(), Release2::ItemType::PasswordChange, e.text())) {
            Notice::warn(Messaggio(66) + QStringLiteral("\r\n") + e.text(), 66);
        }
        return false;
    }

    try {
        vdb::Password::change(*db, newKey);
    } catch (const vdb::DbError& e) {
        if (e.jetNumber() > 0) {
            Notice::warn(QString::number(e.jetNumber()) + QLatin1Char(' ') + e.text());
        }
        return false;
    }
    return true;
}

}  // namespace Module1
