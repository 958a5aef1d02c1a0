/*
 * Counts the unusable and the repeated addresses of a list or mailing in one pass over its rows,
 * remembering the valid addresses seen so far.
 */
#include "DuplicateCount.h"

#include <QSet>
#include <QString>

#include "ContactsRepository.h"
#include "Database.h"
#include "ErrorTrap.h"
#include "Module1Text.h"

namespace Module1 {

void ContaDuplicati(vdb::Database& db, DuplicateSource source, qint64 id, qint64& NDup, qint64& NInv)
{
    VBW_PROC("Module1", "ContaDuplicati", VBW_ARG(id));
    NDup = 0;
    NInv = 0;
    qint64 dup = 0;
    qint64 inv = 0;
    try {
        vdb::Statement st = [&] {
            if (source == DuplicateSource::ListContacts)
                return Store::ContactsRepository(db).contactEmails(id);
            vdb::Statement history =
                db.prepare(QStringLiteral("SELECT email FROM history_addresses WHERE IDmailing = ?"));
            history.bind(1, id);
            return history;
        }();
        QSet<QString> seen;
        while (st.next()) {
            // Normalised before both tests, so three rows with one valid address in different case
            // plus a blank row give NDup 2 and NInv 1.
            const QString address = Module1::TrimSpaces(st.isNull(0) ? QString() : st.text(0)).toLower();
            if (!IsValidEmail(address)) {
                ++inv;
            } else if (seen.contains(address)) {
                ++dup;
            } else {
                seen.insert(address);
            }
        }
    } catch (const vdb::DbError&) {
        // The counts so far are dropped: the results were set to 0 above and are written only
        // after a complete read.
        return;
    }
    NDup = dup;
    NInv = inv;
}

}  // namespace Module1
