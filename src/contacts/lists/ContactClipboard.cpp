/*
 * Copies contacts between the addresses table and a per-user clipboard table, moving rows inside
 * the database with INSERT ... SELECT so no values pass through the program. Copy and cut share
 * fill(), which remakes the table, appends row by row and resets the paste mark before committing.
 * Pasting sets that mark and inserts the rows into the target list; JustPasted() later reads it
 * back. One column list serves both directions, so what is copied is exactly what can be pasted.
 */
#include "ContactClipboard.h"

#include "ContactsRepository.h"
#include "Database.h"
#include "DbErrors.h"
#include "ErrorTrap.h"
#include "SharedFolder.h"
#include "TableDefinition.h"

namespace {

// Used both as the INSERT target and as the SELECT list, so the values pair up by position; ID and
// listID stay out because the destination supplies them.
const char kCopied[] =
    "name, email, info1, info2, info3, info4, info5, info6, info7, info8, active, enabled, notes, hasnotes, "
    "subscrdate, info9, info10, info11, info12, info13";

}  // namespace

QString ContactClipboard::copiedColumns()
{
    return QString::fromLatin1(kCopied);
}

QString ContactClipboard::pastedColumns()
{
    return QStringLiteral("listID, ") + copiedColumns();
}

QString ContactClipboard::table() const
{
    // The user id is checked (ten of A-Z and 0-9) before it becomes part of the name.
    return TableDefinition::quote(Release2::TabellaClipboardUtente());
}

bool ContactClipboard::EmptyClip()
{
    VBW_PROC("ContactClipboard", "EmptyClip");
    try {
        m_db.exec(QStringLiteral("DELETE FROM clip"));
    } catch (const vdb::DbError&) {
        // the shared table is only a template of the columns
    }
    return Release2::CreaClipboardUtente(m_db);
}

bool ContactClipboard::SingleRowCopy(qint64 ID)
{
    VBW_PROC("ContactClipboard", "SingleRowCopy");
    const QString cols = copiedColumns();
    // Both %2 markers take the same column list. The affected-row count tells the outcome: 0 means
    // no contact has this ID.
    return m_db.exec(
               QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM addresses WHERE ID = ?").arg(table(), cols),
               {ID})
        == 1;
}

ContactClipboard::CopyResult ContactClipboard::fill(const std::vector<qint64>& ids, bool deleteCopied)
{
    CopyResult r;
    // Immediate: no other user can change the rows between their copy and their deletion.
    vdb::Transaction tx(m_db, vdb::Transaction::Kind::Immediate);
    if (!EmptyClip()) {
        return r;  // rolled back: the clipboard keeps what it held
    }
    r.ready = true;
    const QString cols = copiedColumns();
    vdb::Statement insert = m_db.prepare(
        QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM addresses WHERE ID = ?").arg(table(), cols));
    // A failing row does not stop the loop, and a later failure overwrites an earlier one: for 5,
    // 0, 9 with 9 already deleted, copied holds 5 and failure ends as RecordDeleted.
    for (qint64 id : ids) {
        if (id == 0) {
            r.failure = Release2::PseudoError::ContactGone;
            continue;
        }
        insert.bind(1, id);
        if (insert.exec() == 1) {
            r.copied.push_back(id);
        } else {
            r.failure = vdb::JetError::RecordDeleted;
        }
    }
    m_db.exec(QStringLiteral("UPDATE %1 SET listID = 0").arg(table()));
    if (deleteCopied) {
        // Deletes from r.copied, not ids, so a contact that never reached the clipboard is not
        // deleted.
        Store::ContactsRepository(m_db).deleteContacts(r.copied);
    }
    tx.commit();
    return r;
}

ContactClipboard::CopyResult ContactClipboard::copy(const std::vector<qint64>& ids)
{
    return fill(ids, false);
}

ContactClipboard::CopyResult ContactClipboard::cut(const std::vector<qint64>& ids)
{
    return fill(ids, true);
}

bool ContactClipboard::ClipHasData()
{
    VBW_PROC("ContactClipboard", "ClipHasData");
    if (!m_db.tableExists(Release2::TabellaClipboardUtente())) {
        return false;
    }
    return m_db.scalar(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(table())).isValid();
}

bool ContactClipboard::JustPasted(int listId)
{
    VBW_PROC("ContactClipboard", "JustPasted");
    if (!m_db.tableExists(Release2::TabellaClipboardUtente())) {
        return false;
    }
    // One row is enough, since fill() and ListPaste() mark every row alike. After ListPaste(7)
    // this is true for 7 and false for 8; an empty table gives no valid mark, hence false.
    const QVariant mark =
        m_db.scalar(QStringLiteral("SELECT listID FROM %1 ORDER BY ID LIMIT 1").arg(table()));
    return mark.isValid() && mark.toLongLong() == listId;
}

qint64 ContactClipboard::ListPaste(int listId)
{
    VBW_PROC("ContactClipboard", "ListPaste");
    const QString cols = copiedColumns();
    vdb::Transaction tx(m_db, vdb::Transaction::Kind::Immediate);
    m_db.exec(QStringLiteral("UPDATE %1 SET listID = ?").arg(table()), {listId});
    // listID comes from the bound parameter, and ORDER BY ID inserts the contacts in the order
    // they were copied.
    const qint64 n =
        m_db.exec(QStringLiteral("INSERT INTO addresses (listID, %2) SELECT ?, %2 FROM %1 ORDER BY ID")
                      .arg(table(), cols),
            {listId});
    tx.commit();
    return n;
}
