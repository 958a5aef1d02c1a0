#pragma once

// The contact clipboard of the current user: a table of list.db of his own ("clip" and his
// validated user id), so users sharing a data folder never see each other's rows, and the rows
// stay from one run of the program to the next. Its listID column is the paste mark: 0 after a
// copy or cut, the list pasted into last after a paste.

#include <QString>

#include <vector>

namespace vdb {
class Database;
}

class ContactClipboard
{
public:
    // Columns that travel: every contact column but ID and listID.
    static QString copiedColumns();
    static QString pastedColumns();

    struct CopyResult
    {
        bool ready = false;  // the user's table could be made again (else nothing changed)
        std::vector<qint64> copied;  // the IDs copied, in the order given
        int failure = 0;  // the engine error of the last row that could not be copied
    };

    explicit ContactClipboard(vdb::Database& db)
        : m_db(db)
    {
    }

    QString table() const;

    // Empties the clipboard and fills it with the contacts `ids`, in that order, in one
    // transaction. A contact that no longer exists is left out (failure RecordDeleted); ID 0 is
    // refused (failure ContactGone).
    CopyResult copy(const std::vector<qint64>& ids);
    // copy() and the deletion of exactly the copied contacts, in one transaction: when the
    // clipboard cannot be made nothing is deleted.
    CopyResult cut(const std::vector<qint64>& ids);
    // Appends one contact to the clipboard; false when there is no such contact.
    bool SingleRowCopy(qint64 ID);
    // Empties the clipboard (and the shared table clip) and makes the user's table anew.
    bool EmptyClip();

    bool ClipHasData();
    // True when the clipboard was last pasted into list `listId`.
    bool JustPasted(int listId);
    // Marks the clipboard as pasted into `listId` and inserts its rows there as new contacts (new
    // IDs, the other values unchanged), in one transaction. Returns the contacts inserted; throws
    // vdb::DbError (nothing changed).
    qint64 ListPaste(int listId);

private:
    CopyResult fill(const std::vector<qint64>& ids, bool deleteCopied);
    vdb::Database& m_db;
};
