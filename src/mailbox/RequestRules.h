#pragma once

// What a subscription request does to the lists: the cache of request messages already handled,
// the subject keywords, the "key: value" lines of a body, and the change of the contacts of every
// list whose request address received the message. No widget here: the download windows and the
// tests drive it alike.
//
// A request is mail from outside, so it is input, never truth: a sender that is not a valid
// address changes nothing (the message is recorded and listed as refused); an X-UserMail header
// replaces the sender only when it holds a valid address; body values reach only the name and
// info1 to info13 of a contact the request adds, cut to 255 characters, with CR, LF and NUL
// removed. The cache row and every change of one message are written in one transaction.

#include <QDateTime>
#include <QString>

#include <memory>
#include <utility>

class MessageView;

namespace vdb {
class Database;
class Statement;
}  // namespace vdb

namespace RequestRules {

// What a request handler answers; the download decides by it what is deleted on the server.
enum Result { NothingApplied = 0, SubscriptionApplied = 1, CancellationApplied = 2 };

// The keyword test of one subject (already trimmed): the user's subscribe word, "SUBSCRIBE", the
// user's unsubscribe word, "UNSUBSCRIBE", in that order, the last match winning. With exactMatch a
// word counts only at the start of the subject (a plain prefix, not a whole word), else anywhere.
int classify(
    const QString& subject, const QString& subscribeWord, const QString& unsubscribeWord, bool exactMatch);

// The pair list of a body: one line "column|value" and CR per field that a "key: value" line names,
// in the order of the lines; columns only "name" and "info1" to "info13".
QString SplitCampi(const QString& body);

class RequestHandler
{
public:
    // `db` is list.db (not owned). With `fullBody` a contact that a request adds takes its name and
    // info fields from the message body.
    RequestHandler(vdb::Database& db, bool fullBody);
    ~RequestHandler();

    // True when the message has not been handled yet: its unique id is given and not recorded, or
    // its Message-ID is given and not recorded. A message with neither is never new.
    bool IsNewMessage(const QString& messageId, const QString& uniqueId);
    // Records the message, classifies it and applies it to every list whose request address is its
    // recipient; appends the result lines. Throws vdb::DbError when the database refuses (nothing
    // of this message is then kept).
    int ProcessMessage(const MessageView& message, const QString& uniqueId);
    // What the subject of the last message processed asked for (SubscriptionApplied,
    // CancellationApplied), whatever came of it; NothingApplied when it was no request at all.
    int lastRequest() const { return m_lastRequest; }

    // "<address> (<list name>)" and CR LF per contact subscribed or re-activated / unsubscribed.
    QString SubscriptionsText;
    QString CancellationsText;
    // "<sender> (<subject>)" and CR LF per request refused for its sender.
    QString RefusedText;

    // The user's words and the exact-match flag, read afresh for every message unless set here.
    void setKeywords(const QString& subscribeWord, const QString& unsubscribeWord);
    void setExactMatch(bool on)
    {
        m_exact = on;
        m_exactSet = true;
    }
    // On: the caller holds a transaction around several messages, and each message's record and
    // changes stand or fall together inside it.
    void setBatched(bool on) { m_batched = on; }
    // True, once, after a message that ProcessMessage refused could not be taken out of the
    // caller's batch again: part of it is in the batch, which the caller must not commit.
    bool takeUnfinished() { return std::exchange(m_unfinished, false); }

private:
    // The look-ups every request runs, prepared at their first use and kept for the next messages.
    vdb::Statement& kept(std::unique_ptr<vdb::Statement>& slot, const QString& sql);
    vdb::Database& m_db;
    std::unique_ptr<vdb::Statement> m_listsOf;
    bool m_fullBody;
    bool m_batched = false;
    bool m_unfinished = false;
    QString m_subscribe, m_unsubscribe;
    bool m_wordsSet = false;
    bool m_exact = true;
    bool m_exactSet = false;
    int m_lastRequest = NothingApplied;
};

}  // namespace RequestRules
