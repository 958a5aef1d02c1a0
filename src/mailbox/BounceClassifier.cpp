#include "BounceClassifier.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "ContactsRepository.h"
#include "Database.h"
#include "ErrorTrap.h"
#include "MessageView.h"
#include "SameAddress.h"

namespace {

// The cache columns hold 255 characters; a longer value is stored and looked up cut alike.
constexpr qsizetype CacheColumnLength = 255;

QString cacheValue(const QString& v)
{
    return v.left(CacheColumnLength);
}

bool rowExists(vdb::Database& db, const char* column, const QString& value, qint64 listId)
{
    static const QString byUid = QStringLiteral(
        "SELECT 1 FROM bounce_messages WHERE listID = ? AND uniqueID = ? COLLATE NOCASE LIMIT 1");
    static const QString byMessageId = QStringLiteral(
        "SELECT 1 FROM bounce_messages WHERE listID = ? AND messageID = ? COLLATE NOCASE LIMIT 1");
    const QString& sql = qstrcmp(column, "uniqueID") == 0 ? byUid : byMessageId;
    return db.scalar(sql, {QVariant(listId), QVariant(cacheValue(value))}).isValid();
}

// What the rows of the list with this UID say: none (nullopt), one holding the Message-ID too
// (true: the message was handled, whatever the separate look-ups would find), or only others
// (false). One look-up by the UID index: many reports of one list can share a Message-ID, but a
// UID names one message.
std::optional<bool> uidRows(
    vdb::Database& db, const QString& messageId, const QString& uniqueId, qint64 listId)
{
    static const QString sql =
        QStringLiteral("SELECT MAX(COALESCE(messageID = ? COLLATE NOCASE, 0)) "
                       "FROM bounce_messages WHERE listID = ? AND uniqueID = ? COLLATE NOCASE");
    const QVariant v =
        db.scalar(sql, {QVariant(cacheValue(messageId)), QVariant(listId), QVariant(cacheValue(uniqueId))});
    if (!v.isValid())
        return std::nullopt;
    return v.toLongLong() != 0;
}

}  // namespace

QStringList BounceClassifier::Result::items() const
{
    QStringList out;
    for (const QString& s : addresses.split(QLatin1Char('|'))) {
        if (!s.isEmpty()) {
            out << s;
        }
    }
    return out;
}

bool BounceClassifier::Result::allowsDelete() const
{
    return (origin == Origin::DeliveryFailed || origin == Origin::BuiltIn || origin == Origin::UserFormat)
        && unsubscribeOnly.isEmpty();
}

bool BounceClassifier::Result::allowsDelete(const QString& item) const
{
    if (origin != Origin::DeliveryFailed && origin != Origin::BuiltIn && origin != Origin::UserFormat) {
        return false;
    }
    return std::none_of(unsubscribeOnly.cbegin(), unsubscribeOnly.cend(),
        [&item](const QString& s) { return SameAddress::same(s, item); });
}

BounceClassifier::BounceClassifier(vdb::Database& listDb, std::vector<BounceFormats::BounceFormat> formats)
    : m_db(listDb)
    , m_formats(std::move(formats))
{
}

bool BounceClassifier::IsNewMessage(const QString& MessageID, const QString& UniqueID, qint64 ListID)
{
    VBW_PROC("frmDownloadBounce", "IsNewMessage", VBW_ARG(MessageID), VBW_ARG(UniqueID), VBW_ARG(ListID));
    return VBW_TRAP_VALUE(isNewIn(m_db, MessageID, UniqueID, ListID)).value_or(false);
}

bool BounceClassifier::isNewIn(
    vdb::Database& listDb, const QString& MessageID, const QString& UniqueID, qint64 ListID)
{
    if (!UniqueID.isEmpty() && !MessageID.isEmpty()) {
        // One look-up decides a message read before (its own row) and a new UID (no row).
        const std::optional<bool> rows = uidRows(listDb, MessageID, UniqueID, ListID);
        if (!rows) {
            return true;  // the UID is not recorded for the list
        }
        if (*rows) {
            return false;
        }
        // The UID is recorded, with another Message-ID: new when the Message-ID is not.
        return !rowExists(listDb, "messageID", MessageID, ListID);
    }
    bool isNew = false;
    if (!UniqueID.isEmpty()) {
        isNew = !rowExists(listDb, "uniqueID", UniqueID, ListID);
    }
    if (!isNew && !MessageID.isEmpty()) {
        isNew = !rowExists(listDb, "messageID", MessageID, ListID);
    }
    return isNew;
}

namespace {

bool containsAddress(const QStringList& list, const QString& address)
{
    return std::any_of(
        list.cbegin(), list.cend(), [&address](const QString& s) { return SameAddress::same(s, address); });
}

}  // namespace

BounceClassifier::Result BounceClassifier::classify(
    const MessageView& Messaggio, int level, const std::vector<BounceFormats::BounceFormat>& formats)
{
    VBW_PROC("frmDownloadBounce", "classify", VBW_ARG(qint64(level)));
    Result r;
    QStringList failed;  // named by the delivery-status part
    QStringList fromHeader;  // named by X-Failed-Recipients only: unsubscribed at most
    QStringList delayed;
    bool unreadable = false;  // a recipient the report named is no address
    if ((level & BounceFormats::LevelHard) != 0) {
        for (const QString& who : Messaggio.deliveryFailedRecipients()) {
            if (BounceFormats::isUsableAddress(who)) {
                failed << who;
            } else {
                unreadable = true;
            }
        }
        // The header names the recipient in the server's own words when the report's recipient
        // field is a path, a program or an address of another kind; it is taken before any
        // harvest of the text.
        // A recipient the report itself says was delivered, or is still being tried, did not fail,
        // whatever the header says.
        const QStringList notFailed =
            Messaggio.deliveryDelayedRecipients() + Messaggio.deliveryOtherRecipients();
        for (const QString& who : Messaggio.failedRecipientsHeader()) {
            if (!BounceFormats::isUsableAddress(who)) {
                unreadable = true;
            } else if (!containsAddress(failed, who) && !containsAddress(fromHeader, who)
                && !containsAddress(notFailed, who)) {
                fromHeader << who;
            }
        }
        r.hard =
            !Messaggio.deliveryFailedRecipients().isEmpty() || !Messaggio.failedRecipientsHeader().isEmpty();
    }
    if ((level & BounceFormats::LevelSoft) != 0) {
        for (const QString& who : Messaggio.deliveryDelayedRecipients()) {
            if (!BounceFormats::isUsableAddress(who)) {
                unreadable = true;
            } else if (!containsAddress(failed, who) && !containsAddress(fromHeader, who)) {
                delayed << who;
            }
        }
    }
    QStringList items;
    if (!failed.isEmpty()) {
        r.origin = Origin::DeliveryFailed;
        items = failed + fromHeader + delayed;
        r.unsubscribeOnly = fromHeader + delayed;
    } else if (!fromHeader.isEmpty()) {
        // A header alone is no delivery report: it may unsubscribe, never delete.
        r.origin = Origin::FailedHeader;
        items = fromHeader + delayed;
    } else if (!delayed.isEmpty()) {
        r.origin = Origin::DeliveryDelayed;
        items = delayed;
    }
    r.addresses = items.join(QLatin1Char('|'));
    if (r.addresses.isEmpty() && unreadable) {
        // The report was recognised but named no usable recipient.
        r.flagged = true;
    }
    if (r.addresses.isEmpty() && (level & BounceFormats::LevelHard) != 0) {
        r.addresses =
            BounceFormats::hardBouncedAddresses(Messaggio.subject(), Messaggio.body(), Messaggio.plainText())
                .join(QLatin1Char('|'));
        if (!r.addresses.isEmpty()) {
            r.origin = Origin::BuiltIn;
        }
    }
    if (r.addresses.isEmpty()) {
        r.addresses = BounceFormats::GetCustomFormat(Messaggio, level, formats, &r.formatId);
        if (!r.addresses.isEmpty()) {
            r.origin = Origin::UserFormat;
        }
    }
    if (r.addresses.isEmpty() && r.flagged) {
        r.addresses = BounceFormats::GetCustomFormatForced(Messaggio, level, r.hard);
        if (!r.addresses.isEmpty()) {
            r.origin = Origin::Forced;
        }
    }
    if (r.addresses.isEmpty()) {
        r.origin = Origin::None;
        r.unsubscribeOnly.clear();
    }
    return r;
}

void BounceClassifier::recordMessage(
    vdb::Database& listDb, const QString& MessageID, const QString& UniqueID, qint64 ListID)
{
    VBW_PROC("frmDownloadBounce", "recordMessage", VBW_ARG(MessageID), VBW_ARG(UniqueID), VBW_ARG(ListID));
    listDb.exec(QStringLiteral("INSERT INTO bounce_messages (messageID, uniqueID, listID) VALUES (?, ?, ?)"),
        {QVariant(cacheValue(MessageID)), QVariant(cacheValue(UniqueID)), QVariant(ListID)});
}

BounceClassifier::Result BounceClassifier::ProcessMessage(
    const MessageView& Messaggio, const QString& UniqueID, int level, qint64 ListID, const ApplyFn& apply)
{
    VBW_PROC(
        "frmDownloadBounce", "ProcessMessage", VBW_ARG(UniqueID), VBW_ARG(qint64(level)), VBW_ARG(ListID));
    Result r = classify(Messaggio, level, m_formats);
    try {
        if (m_db.inTransaction()) {
            recordMessage(m_db, Messaggio.messageId(), UniqueID, ListID);
            if (apply) {
                apply(m_db, r);
            }
        } else {
            vdb::Transaction tx(m_db, vdb::Transaction::Kind::Immediate);
            recordMessage(m_db, Messaggio.messageId(), UniqueID, ListID);
            if (apply) {
                apply(m_db, r);
            }
            tx.commit();
        }
        r.recorded = true;
    } catch (const vdb::DbError& e) {
        r.error = e.text();
    } catch (const std::exception& e) {
        r.error = QString::fromUtf8(e.what());
    }
    return r;
}

QStringList BounceClassifier::applyToList(vdb::Database& listDb, qint64 listId, const Result& result,
    bool deleteOption, std::vector<qint64>* contacts)
{
    VBW_PROC("frmDownloadBounce", "applyToList", VBW_ARG(listId), VBW_ARG(deleteOption));
    Store::ContactsRepository repo(listDb);
    QStringList matched;
    for (const QString& item : result.items()) {
        const qint64 changed = deleteOption && result.allowsDelete(item)
            ? repo.deleteByAddress(listId, item)
            : repo.unsubscribeByAddress(listId, item);
        if (changed > 0) {
            matched << item;
            if (contacts) {
                contacts->push_back(changed);
            }
        }
    }
    return matched;
}
