#pragma once

// What the bounce download asks of every message of a list's bounce mailbox:
// - IsNewMessage: has this list handled the message before (the bounce cache, table
//   bounce_messages of list.db, looked up by the server's UID and by the Message-ID)?
// - ProcessMessage: which contact addresses does the message report as undeliverable? The
//   detectors run in a fixed order until one answers: the delivery-status report (every failed
//   recipient for hard bounces, with the X-Failed-Recipients addresses; every delayed recipient
//   for soft ones), the built-in layouts (hard bounces only), the user's bounce formats, and last,
//   for a report whose recipient could not be read, the forced harvest of every address standing
//   whole in it. Every recipient a report names is handled, not only the first.
//
// The cache row and the change it records are written together: ProcessMessage writes the row
// and runs the caller's change (deactivating or deleting the contacts) in one transaction on the
// list database, so a crash between the two neither loses the bounce nor applies it twice. A
// failed write rolls both back; the message is then new again at the next download.
//
// Mail from outside is input, not truth: applyToList changes only contacts of the given list, and
// deletes a contact only for an address taken from a delivery-failure report or a recognised
// layout — an address found by the forced harvest, or named by an X-Failed-Recipients header
// without a failed recipient of a delivery-status part behind it, unsubscribes at most. An address
// cut out of a longer word, or glued across lines, is never acted on.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "BounceFormats.h"

class MessageView;

namespace vdb {
class Database;
}

class BounceClassifier
{
public:
    // Where a non-empty result came from.
    enum class Origin {
        None,
        DeliveryFailed,  // the failed recipients of a delivery-status report
        DeliveryDelayed,  // its delayed recipients (soft bounce)
        BuiltIn,  // a built-in layout (the addresses its failure lines name)
        UserFormat,  // the first fitting user format (lower-case addresses joined by "|")
        Forced,  // the forced harvest of a flagged report
        FailedHeader,  // only an X-Failed-Recipients header names it, no delivery-status part
    };

    struct Result
    {
        // "" when the message is no bounce of a wanted kind; else one address, or several joined
        // by "|" (every failed recipient of the report, each once).
        QString addresses;
        Origin origin = Origin::None;  // where the first address came from
        // Items that may be unsubscribed, never deleted, whatever the origin allows: beside the
        // failed recipients of a delivery-status part, the addresses only its X-Failed-Recipients
        // header names and its delayed recipients.
        QStringList unsubscribeOnly;
        bool hard = false;  // the report's failed recipient was asked for and found
        bool flagged = false;  // the report named a recipient that is no address
        qint64 formatId = 0;  // the user format that fitted (Origin::UserFormat)
        // ProcessMessage: the cache row (and the caller's change) were committed.
        bool recorded = false;
        QString error;  // why they were not, when they were not

        QStringList items() const;  // the non-empty items of `addresses`
        // Whether the delete option may delete the contacts of all these addresses.
        bool allowsDelete() const;
        // Whether it may delete the contacts of this one item.
        bool allowsDelete(const QString& item) const;
    };

    // The caller's change for one message, run inside ProcessMessage's transaction on the list
    // database after the cache row is written. Throwing (e.g. a vdb::DbError) rolls both back.
    using ApplyFn = std::function<void(vdb::Database& listDb, const Result& result)>;

    // `listDb`: the list database (not owned, outlives the classifier); `formats`: the user's
    // bounce formats as loadBounceFormats read them when the download began.
    BounceClassifier(vdb::Database& listDb, std::vector<BounceFormats::BounceFormat> formats);

    // True when the message is new for the list: its UID is not empty and not recorded for the
    // list, or its Message-ID (MessageView::messageId(), without angle brackets) is not empty and
    // not recorded. A message with neither is never new. Letter case is ignored; each value is cut
    // to 255 characters as the cache stores it. Runs under the error trap.
    bool IsNewMessage(const QString& MessageID, const QString& UniqueID, qint64 ListID);
    // The same rule without the trap, for a caller that must tell "met before" from "could not
    // be looked up" (a message of the second kind is left on the server): throws vdb::DbError
    // when the cache cannot be read.
    static bool isNewIn(
        vdb::Database& listDb, const QString& MessageID, const QString& UniqueID, qint64 ListID);

    // Classifies a fully fetched message, then in one transaction writes its cache row
    // (Messaggio.messageId(), UniqueID, ListID) and runs `apply` when given. When `listDb` is
    // already inside a transaction, the caller's transaction is used and committed by the caller.
    // Never throws: a failed write leaves Result::recorded false with the reason in error.
    Result ProcessMessage(const MessageView& Messaggio, const QString& UniqueID, int level, qint64 ListID,
        const ApplyFn& apply = {});

    // The detector chain alone: no database access.
    static Result classify(
        const MessageView& Messaggio, int level, const std::vector<BounceFormats::BounceFormat>& formats);

    // Writes one cache row on `listDb` (inside the caller's transaction, if any). Throws
    // vdb::DbError when it cannot.
    static void recordMessage(
        vdb::Database& listDb, const QString& MessageID, const QString& UniqueID, qint64 ListID);

    // The change the bounce download makes for a result: every contact of list `listId` whose
    // address equals an item (letter case ignored) is deleted when `deleteOption` is on and the
    // result allows it for that item, otherwise unsubscribed (active = 0). Returns the items that matched at
    // least one contact of the list; with `contacts`, how many contacts each of them changed, in the
    // same order. Throws vdb::DbError.
    static QStringList applyToList(vdb::Database& listDb, qint64 listId, const Result& result,
        bool deleteOption, std::vector<qint64>* contacts = nullptr);

    const std::vector<BounceFormats::BounceFormat>& formats() const { return m_formats; }

private:
    vdb::Database& m_db;
    std::vector<BounceFormats::BounceFormat> m_formats;
};
