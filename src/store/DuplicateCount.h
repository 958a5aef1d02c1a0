#pragma once

// How many recipients of a mailing were never meant to receive it: rows without a valid address
// and rows that repeat the address of another row.

#include <QtGlobal>

namespace vdb {
class Database;
}

namespace Module1 {

// The rows counted: a list's contacts in list.db, or a mailing's recipients in history.db.
enum class DuplicateSource {
    ListContacts,  // addresses.email WHERE listID = id
    MailingRecipients,  // history_addresses.email WHERE IDmailing = id
};

// NInv: rows whose address (blanks trimmed, lower case; Null as "") is not a valid address.
// NDup: the other rows whose address equals that of an earlier such row, without regard to case.
// A row counts at most once, so rows minus both counts is the number of messages that could be
// sent. Both are 0 when the rows cannot be read.
void ContaDuplicati(vdb::Database& db, DuplicateSource source, qint64 id, qint64& NDup, qint64& NInv);

}  // namespace Module1
