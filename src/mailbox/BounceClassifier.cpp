#include "BounceClassifier.h"

#include <exception>

#include "Database.h"
#include "ErrorTrap.h"
#include "MessageView.h"
#include "Module1Text.h"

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

// One row of the list holding both values: the message was handled, whatever the separate
// look-ups would find. The row is found by its UID (the unary plus keeps the Message-ID index out:
// many reports of one list can share a Message-ID, but a UID names one message).
bool pairExists(vdb::Database& db, const QString& messageId, const QString& uniqueId, qint64 listId)
{
    static const QString sql = QStringLiteral("SELECT 1 FROM bounce_messages WHERE listID = ? AND uniqueID = ? "
                                              "COLLATE NOCASE AND +messageID = ? COLLATE NOCASE LIMIT 1");
    return db.scalar(sql, {QVariant(listId), QVariant(cacheValue(uniqueId)), QVariant(cacheValue(messageId))})
        .isValid();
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
    return origin == Origin::DeliveryFailed || origin == Origin::BuiltIn || origin == Origin::UserFormat;
}

BounceClassifier::BounceClassifier(vdb::Database& listDb, std::vector<BounceFormats::BounceFormat> formats)
    : m_db(listDb), m_formats(std::move(formats))
{
}

bool BounceClassifier::IsNewMessage(const QString& MessageID, const QString& UniqueID, qint64 ListID)
{
    VBW_PROC("frmDownloadBounce", "IsNewMessage", VBW_ARG(MessageID), VBW_ARG(UniqueID), VBW_ARG(ListID));
    if (!UniqueID.isEmpty() && !MessageID.isEmpty()) {
        // A message read before is decided by its own cache row in one look-up.
        const std::optional<bool> handled = VBW_TRAP_VALUE(pairExists(m_db, MessageID, UniqueID, ListID));
        if (!handled || *handled) {
            return false;
        }
    }
    bool isNew = false;
    if (!UniqueID.isEmpty()) {
        const std::optional<bool> known = VBW_TRAP_VALUE(rowExists(m_db, "uniqueID", UniqueID, ListID));
        if (!known) {
            return false;
        }
        isNew = !*known;
    }
    if (!isNew && !MessageID.isEmpty()) {
        const std::optional<bool> known = VBW_TRAP_VALUE(rowExists(m_db, "messageID", MessageID, ListID));
        if (!known) {
            return false;
        }
        isNew = !*known;
    }
    return isNew;
}

BounceClassifier::Result BounceClassifier::classify(const MessageView& Messaggio, int level,
                                                    const std::vector<BounceFormats::BounceFormat>& formats)
{
    VBW_PROC("frmDownloadBounce", "classify", VBW_ARG(qint64(level)));
    Result r;
    if ((level & BounceFormats::LevelHard) != 0) {
        const QString failed = Messaggio.deliveryFailed();
        if (!failed.isEmpty()) {
            r.addresses = failed;
            // A header alone is no delivery report: it may unsubscribe, never delete.
            r.origin = Messaggio.deliveryFailedFromHeader() ? Origin::FailedHeader : Origin::DeliveryFailed;
            r.hard = true;
        }
    }
    if ((level & BounceFormats::LevelSoft) != 0) {
        const QString delayed = Messaggio.deliveryDelayed();
        if (!delayed.isEmpty()) {
            r.addresses = delayed;
            r.origin = Origin::DeliveryDelayed;
        }
    }
    if (!r.addresses.isEmpty() && !Module1::IsValidEmail(r.addresses)) {
        // The report was recognised but named no usable recipient.
        r.addresses.clear();
        r.origin = Origin::None;
        r.flagged = true;
    }
    if (r.addresses.isEmpty() && (level & BounceFormats::LevelHard) != 0) {
        r.addresses = BounceFormats::GetHardBouncedAddress(Messaggio.subject(), Messaggio.body(), Messaggio.plainText());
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
    return r;
}

void BounceClassifier::recordMessage(vdb::Database& listDb, const QString& MessageID, const QString& UniqueID,
                                     qint64 ListID)
{
    VBW_PROC("frmDownloadBounce", "recordMessage", VBW_ARG(MessageID), VBW_ARG(UniqueID), VBW_ARG(ListID));
    listDb.exec(QStringLiteral("INSERT INTO bounce_messages (messageID, uniqueID, listID) VALUES (?, ?, ?)"),
                {QVariant(cacheValue(MessageID)), QVariant(cacheValue(UniqueID)), QVariant(ListID)});
}

BounceClassifier::Result BounceClassifier::ProcessMessage(const MessageView& Messaggio, const QString& UniqueID,
                                                          int level, qint64 ListID, const ApplyFn& apply)
{
    VBW_PROC("frmDownloadBounce", "ProcessMessage", VBW_ARG(UniqueID), VBW_ARG(qint64(level)), VBW_ARG(ListID));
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
                                          bool deleteOption)
{
    VBW_PROC("frmDownloadBounce", "applyToList", VBW_ARG(listId), VBW_ARG(deleteOption));
    const bool remove = deleteOption && result.allowsDelete();
    vdb::Statement st = listDb.prepare(
        remove ? QStringLiteral("DELETE FROM addresses WHERE listID = ? AND email = ? COLLATE NOCASE")
               : QStringLiteral("UPDATE addresses SET active = 0 WHERE listID = ? AND email = ? COLLATE NOCASE"));
    QStringList matched;
    for (const QString& item : result.items()) {
        st.bind(1, listId);
        st.bind(2, item);
        if (st.exec() > 0) {
            matched << item;
        }
    }
    return matched;
}
