#include "RequestRules.h"

#include <QStringList>

#include <ctime>
#include <memory>
#include <vector>

#include "AdvancedSettings.h"
#include "ContactsRepository.h"
#include "Database.h"
#include "ErrorTrap.h"
#include "FieldNames.h"
#include "MessageView.h"
#include "Module1Text.h"
#include "ShellGlobals.h"

namespace RequestRules {

namespace {

constexpr const char* kObject = "frmDownloadPOP3";
constexpr int kMaxValue = 255;
// The longest address a mail path can carry: a longer one is no address, and a contact of it could
// not be written whole.
constexpr int kMaxAddress = 254;

bool usableAddress(const QString& address)
{
    return address.size() <= kMaxAddress && Module1::IsValidEmail(address);
}

// Single-line text for a column: CR, LF and NUL never reach a contact field (a later mailing merges
// the fields into its headers).
QString oneLine(QString text)
{
    text.remove(QChar('\r'));
    text.remove(QChar('\n'));
    text.remove(QChar(0));
    return text;
}

// The same instant in local time, as QDateTime::toLocalTime() gives it, without that call's new
// look at the time zone's file (a stat of it for every conversion, a good part of a request's
// handling): the C library's conversion keeps the zone it read last, and the program's other
// conversions to local time keep it up to date.
QDateTime inLocalTime(const QDateTime& date)
{
    const qint64 msecs = date.toMSecsSinceEpoch();
    const time_t secs = time_t(msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0));
    struct tm local = {};
    if (!localtime_r(&secs, &local))
        return date.toLocalTime();
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, int(local.tm_gmtoff));
}

}  // namespace

int classify(
    const QString& subject, const QString& subscribeWord, const QString& unsubscribeWord, bool exactMatch)
{
    VBW_PROC(kObject, "classify");
    const QString s = subject.toUpper();
    const struct
    {
        QString word;
        int result;
    } words[] = {{subscribeWord.trimmed().toUpper(), SubscriptionApplied},
        {QStringLiteral("SUBSCRIBE"), SubscriptionApplied},
        {unsubscribeWord.trimmed().toUpper(), CancellationApplied},
        {QStringLiteral("UNSUBSCRIBE"), CancellationApplied}};
    int result = NothingApplied;
    for (const auto& w : words) {
        if (w.word.isEmpty())
            continue;
        if (s.startsWith(w.word) || (!exactMatch && s.contains(w.word)))
            result = w.result;
    }
    return result;
}

QString SplitCampi(const QString& body)
{
    VBW_PROC("frmDownloadPOP3Full", "SplitCampi");
    QString pairs;
    const QStringList lines = body.split(QChar('\r'));
    for (QString line : lines) {
        line.remove(QChar('\n'));
        const qsizetype colon = line.indexOf(QChar(':'));
        if (colon < 0)
            continue;
        const QString key = Module1::TrimSpaces(line.left(colon)).toLower();
        if (key.isEmpty())
            continue;  // a line without a key names no field (nor every field whose name was cleared)
        const QString value = Module1::CutText(oneLine(Module1::TrimSpaces(line.mid(colon + 1))), kMaxValue);
        const QString tag = Module1::CreaMarcatore(key);
        for (int k = 1; k <= 15; ++k) {
            const QString& fieldTag = Module1::FieldTags[size_t(k - 1)];
            const QString number = QString::number(k);
            const bool match = tag == fieldTag || key == fieldTag || key == QStringLiteral("#") + number
                || key == QStringLiteral("#") + number + QStringLiteral("#");
            if (!match || k == 1)
                continue;
            const QString column = k == 2 ? QStringLiteral("name") : QStringLiteral("info%1").arg(k - 2);
            pairs += column + QChar('|') + value + QChar('\r');
        }
    }
    return pairs;
}

RequestHandler::RequestHandler(vdb::Database& db, bool fullBody)
    : m_db(db)
    , m_fullBody(fullBody)
{
}

RequestHandler::~RequestHandler() = default;

vdb::Statement& RequestHandler::kept(std::unique_ptr<vdb::Statement>& slot, const QString& sql)
{
    if (!slot)
        slot = std::make_unique<vdb::Statement>(m_db.prepare(sql));
    return *slot;
}

void RequestHandler::setKeywords(const QString& subscribeWord, const QString& unsubscribeWord)
{
    m_subscribe = subscribeWord;
    m_unsubscribe = unsubscribeWord;
    m_wordsSet = true;
}

bool RequestHandler::IsNewMessage(const QString& messageId, const QString& uniqueId)
{
    VBW_PROC(kObject, "IsNewMessage");
    // Servers and relays change the letter case of these ids; the cache ignores it.
    if (!uniqueId.isEmpty()
        && !m_db.scalar(QStringLiteral("SELECT 1 FROM oldmessages WHERE uniqueID = ? COLLATE NOCASE LIMIT 1"),
                    {uniqueId})
                .isValid())
        return true;
    if (!messageId.isEmpty()
        && !m_db.scalar(
                    QStringLiteral("SELECT 1 FROM oldmessages WHERE messageID = ? COLLATE NOCASE LIMIT 1"),
                    {messageId})
                .isValid())
        return true;
    return false;
}

namespace {

// One message's writes: a transaction of their own, or inside the caller's batch. There a message
// that changes one list at most writes its cache row and one statement, which SQLite keeps whole:
// when that statement fails, the row written before it is taken out again. A message that changes
// several lists takes a savepoint, whose journal copies every page the message touches. Left
// without commit(), the writes are taken back; where that fails while the batch is still open,
// `*unfinished` is set, as part of the message would stay in the batch.
class MessageScope
{
public:
    enum class Undo { OwnTransaction, Savepoint, CacheRow };

    MessageScope(vdb::Database& db, Undo undo, bool* unfinished)
        : m_db(db)
        , m_undo(undo)
        , m_unfinished(unfinished)
    {
        if (m_undo == Undo::Savepoint)
            m_db.exec(QStringLiteral("SAVEPOINT request_message"));
        else if (m_undo == Undo::OwnTransaction)
            m_tx = std::make_unique<vdb::Transaction>(m_db);
    }
    ~MessageScope()
    {
        if (m_done || m_undo == Undo::OwnTransaction)
            return;
        // A batch SQLite took back by itself holds nothing of the message; its owner finds out
        // before the next one.
        if (!m_db.inTransaction())
            return;
        try {
            if (m_undo == Undo::Savepoint) {
                m_db.exec(QStringLiteral("ROLLBACK TO request_message"));
                m_db.exec(QStringLiteral("RELEASE request_message"));
            } else if (m_cacheRow != 0) {
                m_db.exec(QStringLiteral("DELETE FROM oldmessages WHERE rowid = ?"), {m_cacheRow});
            }
        } catch (const vdb::DbError&) {
            *m_unfinished = true;
        }
    }
    // The message's cache row, written first.
    void recorded(qint64 row) { m_cacheRow = row; }
    void commit()
    {
        if (m_undo == Undo::Savepoint)
            m_db.exec(QStringLiteral("RELEASE request_message"));
        else if (m_undo == Undo::OwnTransaction)
            m_tx->commit();
        m_done = true;
    }

private:
    vdb::Database& m_db;
    const Undo m_undo;
    bool* const m_unfinished;
    bool m_done = false;
    qint64 m_cacheRow = 0;
    std::unique_ptr<vdb::Transaction> m_tx;
};

}  // namespace

int RequestHandler::ProcessMessage(const MessageView& message, const QString& uniqueId)
{
    VBW_PROC(kObject, "ProcessMessage");
    // The date a subscription takes: the message's own in local time, else now. Found only when a
    // contact is written: every conversion to local time reads the time zone again.
    QDateTime requestDate;
    const auto dateOfRequest = [&]() -> const QDateTime& {
        if (!requestDate.isValid())
            requestDate =
                message.date().isValid() ? inLocalTime(message.date()) : QDateTime::currentDateTime();
        return requestDate;
    };

    QString sender = message.fromEmail().trimmed();
    const QString userMail = MessageView::bareAddress(message.header(QStringLiteral("X-UserMail"))).trimmed();
    if (!userMail.isEmpty() && usableAddress(userMail))
        sender = userMail;
    const QString subject = message.subject().trimmed().toUpper();
    QString recipient = message.toEmail().trimmed().toLower();
    sender.remove(QChar('"'));
    recipient.remove(QChar('"'));

    const QString subscribeWord = m_wordsSet ? m_subscribe : Release2::Tag_Subscribe();
    const QString unsubscribeWord = m_wordsSet ? m_unsubscribe : Release2::Tag_Unsubscribe();
    const bool exact = m_exactSet ? m_exact : POP3ExactMatchFlag;

    QString subscriptions, cancellations, refused;
    m_lastRequest = NothingApplied;
    const int asked = classify(subject, subscribeWord, unsubscribeWord, exact);
    int result = asked;
    bool changed = false;
    if (result != NothingApplied && !usableAddress(sender)) {
        // Anyone can send a request with any From: what is not an address changes nothing.
        const QString shown = sender.isEmpty() ? message.from().trimmed() : sender;
        refused = oneLine(shown).left(kMaxValue) + QStringLiteral(" (")
            + oneLine(message.subject()).left(kMaxValue) + QStringLiteral(")\r\n");
        result = NothingApplied;
    }
    // The lists whose request address the message went to, read before anything is written.
    std::vector<qint64> lists;
    if (result != NothingApplied && !recipient.isEmpty()) {
        vdb::Statement& st = kept(m_listsOf,
            QStringLiteral("SELECT listID FROM pop3 WHERE address = ? COLLATE NOCASE ORDER BY rowid"));
        st.bind(1, recipient);
        while (st.next()) {
            if (const qint64 listId = st.integer(0); listId > 0)
                lists.push_back(listId);
        }
        st.reset();
    }
    MessageScope tx(m_db,
        !m_batched             ? MessageScope::Undo::OwnTransaction
            : lists.size() > 1 ? MessageScope::Undo::Savepoint
                               : MessageScope::Undo::CacheRow,
        &m_unfinished);
    m_db.exec(QStringLiteral("INSERT INTO oldmessages (messageID, uniqueID) VALUES (?, ?)"),
        {message.messageId(), uniqueId});
    tx.recorded(m_db.lastInsertId());
    for (const qint64 listId : lists) {
        Store::ContactsRepository repo(m_db);
        const QString listName = repo.listName(listId);
        const QString line = sender + QStringLiteral(" (") + listName + QStringLiteral(")\r\n");
        const Store::ContactsRepository::Holders holders = repo.holders(listId, sender);
        const qint64 contacts = holders.contacts, active = holders.subscribed;
        if (result == SubscriptionApplied) {
            if (contacts == 0) {
                QStringList columns{QStringLiteral("listID"), QStringLiteral("email"),
                    QStringLiteral("active"), QStringLiteral("subscrdate")};
                std::vector<QVariant> values{listId, sender, 1, dateOfRequest()};
                if (m_fullBody) {
                    QString body = message.plainText();
                    if (body.isEmpty())
                        body = message.decodedBody();
                    // The later line naming a field wins; column names come only from the parser's set.
                    QStringList fieldColumns;
                    std::vector<QString> fieldValues;
                    for (const QString& pair :
                        SplitCampi(MessageView::crlf(body)).split(QChar('\r'), Qt::SkipEmptyParts)) {
                        const qsizetype bar = pair.indexOf(QChar('|'));
                        if (bar < 0)
                            continue;
                        const QString column = pair.left(bar);
                        const qsizetype at = fieldColumns.indexOf(column);
                        if (at >= 0) {
                            fieldValues[size_t(at)] = pair.mid(bar + 1);
                        } else {
                            fieldColumns << column;
                            fieldValues.push_back(pair.mid(bar + 1));
                        }
                    }
                    for (qsizetype i = 0; i < fieldColumns.size(); ++i) {
                        columns << fieldColumns.at(i);
                        values.push_back(fieldValues[size_t(i)]);
                    }
                }
                repo.addContact(columns, values);
                subscriptions += line;
                changed = true;
            } else if (active < contacts) {
                repo.resubscribeByAddress(listId, sender, dateOfRequest());
                subscriptions += line;
                changed = true;
            }
        } else if (active > 0) {
            repo.unsubscribeByAddress(listId, sender);
            cancellations += line;
            changed = true;
        }
    }
    tx.commit();
    m_lastRequest = asked;
    SubscriptionsText += subscriptions;
    CancellationsText += cancellations;
    RefusedText += refused;
    return changed ? result : NothingApplied;
}

}  // namespace RequestRules
