#pragma once

// One download of a list's mailbox, the session both mailbox downloads share (requests and
// bounces): one POP3 session driven as a state machine (open, UIDL, for every message TOP 0, then
// RETR for the new ones that need their body, DELE as the keep options say, QUIT, which commits
// the deletions). What a message means is the subclass's: whether it is new, whether its body is
// needed, and what handling it did.
// Deletions, by the keep options: KeepMessages keeps everything; otherwise a recognised message
// is deleted, and without KeepUnrecognized every message whose headers were read. A message the
// handler could not record (Verdict::Skipped), or whose look-up in the cache failed, is never
// deleted: the next download meets it again.
// An abort (the user closing the window) is taken between messages: the message in hand is
// finished, then QUIT commits the deletions so far and the download ends without a summary.
// Once a new message has arrived whole, the next message's head is asked for before the message
// is handled (the commands go out in the same order), so the server answers while it is handled.
// When the session pipelines (the server listed PIPELINING), the heads of the next kHeadsAhead
// messages are asked for at each message's turn, so the walk finds them in; a message's RETR goes
// out behind them; the bodies of the next bodiesAhead() messages too, each once its head is in and
// says it is likely new and wanted whole (worthFetchingAhead), so they arrive while the messages
// before them are handled. Each message is still looked up and handled in its own turn, in order; a
// body asked for ahead that its turn does not want is dropped. At most bodiesAhead() bodies wait
// ahead of the walk.
// The heads and bodies in hand ahead of their turn are parsed by a thread of the download's own
// (ParseAhead) while the message before them is handled: only the parse, never a look-up, a
// handling or a write, which all stay here in the walk's order.

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "MailboxErrors.h"
#include "Pop3Client.h"

class MessageView;
class ParseAhead;

class MailboxDownload : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        QString server;
        int port = 0;  // 0: the standard port
        QString user;
        QString password;  // used as given
        int timeout = 60;  // seconds, 1 to 600
        bool useSsl = false;
        bool keepMessages = true;
        bool keepUnrecognized = false;
        bool slower = false;
        bool fullBody = false;
        QString logFile;  // the session's protocol log; empty for none
    };

    enum class Outcome { Running, Finished, LoginFailed, Aborted };

    // The most each answer of the server may hold; a server that sends more ends the session
    // (the download then says it stopped short). The login's answers (capabilities) are a few
    // lines; a listing has one short line per message; a head is the message's header lines; a
    // whole message is at most kMaxMessageBytes, the largest report or request the pages read.
    static constexpr qint64 kMaxLoginAnswerBytes = 64 * 1024;
    static constexpr qint64 kListingBytesPerMessage = 128;
    static constexpr qint64 kMaxHeadBytes = 1024 * 1024;
    static constexpr qint64 kMaxMessageBytes = 64 * 1024 * 1024;
    // The heads asked for ahead of the walk when the session pipelines (the message in hand's
    // included): at most this many heads wait in memory for their turn.
    static constexpr qint64 kHeadsAhead = 8;
    // The bodies asked for ahead of the walk when the session pipelines (the message in hand's not
    // included): two, so that while one message is handled the next one's body is already in and
    // the one after it is on its way.
    static constexpr qint64 kBodiesAhead = 2;
    // Three when the turns read the bodies (readsBody): a body is taken off the connection, and its
    // parse ahead (ParseAhead) begun, only between two turns, and with two ahead a good part of them
    // came in just before their own turn, which then waited for the parse or made it itself.
    static constexpr qint64 kParsedBodiesAhead = 3;
    // kParsedBodiesAhead when the turns read the bodies, else kBodiesAhead.
    qint64 bodiesAhead() const { return readsBody() ? kParsedBodiesAhead : kBodiesAhead; }

    // What the handling of one new message came to.
    enum class Verdict {
        Skipped,  // not handled (nothing recorded): not counted, never deleted
        Unrecognised,  // handled, nothing found in it
        Recognised,  // handled and applied
    };

    // `trapObject` names the window in the error trap's reports.
    MailboxDownload(const char* trapObject, const Settings& settings, QObject* parent = nullptr);
    ~MailboxDownload() override;

    void start();
    // Taken at the next step: the message in hand is finished, then the session quits.
    void requestAbort() { m_abort = true; }
    bool abortRequested() const { return m_abort; }

    Outcome outcome() const { return m_outcome; }
    bool running() const { return m_outcome == Outcome::Running && m_started; }
    // New messages handled and kept (the N of the summary): a batch that could not be written
    // is not counted.
    qint64 handled() const { return m_handled - lostMessages(); }
    // What some messages changed could not be written to the list: those messages stay on the
    // server, new again for the next download.
    bool writesLost() const { return m_writesLost; }
    // True when, after the slower pass, the last operation had failed (the window shows the box).
    bool passFailed() const { return m_passFailed; }
    // The failure the window's box reports (a refused login, the failed operation of the slower
    // pass), as the session stood when it happened: the box comes after the session has ended.
    const MailboxErrors::Box& failureBox() const { return m_failureBox; }
    // The download stopped before the end of the mailbox because the session was lost: how many
    // messages were left unread, and why. The next download goes on from there.
    bool cutShort() const { return m_cutShort; }
    qint64 unreadMessages() const { return m_unread; }
    QString stopReason() const { return m_stopReason; }
    const Pop3Client& client() const { return *m_client; }
    const Settings& settings() const { return m_settings; }

Q_SIGNALS:
    void status(const QString& text);
    // Login or connection refused: the window shows the error box (the session is closed).
    void loginFailed();
    // The slower pass ended on a failed operation: the window shows the error box, the session goes on.
    void passFailedReported();
    // The download is over (Finished, LoginFailed or Aborted).
    void done();

protected:
    // Once, after the login and before the first message.
    virtual void beginPass() { }
    // Whether the message whose headers these are is new. Runs under the error trap: a failure
    // (the cache could not be read) leaves the message alone, neither handled nor deleted.
    virtual bool isNew(const MessageView& headers, const QString& uid) = 0;
    // Whether a new message is fetched whole before it is handled.
    virtual bool wantsWhole(const MessageView& headers) = 0;
    // A new message whose whole fetch failed on an open session: handled from its headers (true)
    // or left alone for the next download (false).
    virtual bool handleHeadersAfterFailedFetch() const { return !m_settings.slower; }
    // Whether handleMessage reads the body of a message fetched whole; when it does not, it is
    // handed the view of the headers already read (the message is fetched whole all the same).
    virtual bool readsBody() const { return true; }
    // Whether the turn of a message reads more of its head than its Message-ID (which needs no
    // parse): only then is a head in hand ahead of its turn parsed ahead.
    virtual bool readsHeads() const { return true; }
    // Whether the turn of a message asks for its headers by name (MessageView reads the header
    // lines apart from the rest of the parse): then they are read ahead too.
    virtual bool readsHeaderLines() const { return false; }
    // Whether the body of a message is worth asking for ahead of its turn, while the message before
    // it is handled (a pipelining session only): a guess from its headers, with no side effect,
    // that it is new and wanted whole. Its turn decides as always. A failure is taken as no.
    virtual bool worthFetchingAhead(const MessageView& headers, const QString& uid)
    {
        Q_UNUSED(headers);
        Q_UNUSED(uid);
        return false;
    }
    // Handles one new message (whole, or its headers only).
    virtual Verdict handleMessage(const MessageView& message, const QString& uid, bool whole) = 0;
    // Before the session ends (QUIT commits the deletions): false when what was handled could not
    // be kept, and the deletions asked for must not be committed (RSET takes them back).
    virtual bool endPass() { return true; }
    // Handled messages whose changes were taken back because they could not be written.
    virtual qint64 lostMessages() const { return 0; }

private:
    void opened(bool ok);
    void listed(bool ok, const QStringList& uids);
    void nextMessage();
    // Asks for the heads of the messages up to `last` not asked for yet.
    void askHeads(qint64 last);
    // Asks for the head of the message after the one in hand, whose handling is about to begin.
    void askAhead();
    void headArrived(qint64 n, bool ok, const QByteArray& bytes);
    // Asks for the bodies of the next bodiesAhead() messages after the one in hand, each once its head
    // is in and says it is worth it; each message is judged once.
    void askBodyAhead();
    void bodyArrived(qint64 n, bool ok, const QByteArray& bytes);
    // The whole message of the one in hand has come (or its fetch failed).
    // `whole`: the message's own view when it was made on its arrival (null: made here).
    void bodyRead(
        bool ok, const QByteArray& message, const MessageView& headers, const MessageView* whole = nullptr);
    // The view of a message fetched whole, its parse begun at once by the thread ahead.
    MessageView wholeView(const QByteArray& message);
    void headersRead(bool ok, const MessageView& headers);
    // Runs `step` from the event loop, once the handler of the session's socket has returned:
    // what may put a box up (the error trap's) never runs inside it. The steps run in the order
    // they were asked for; a step asked for by a step runs in the same turn of the event loop, up
    // to kStepsATurn steps a turn (the walk goes on through the messages in hand without a turn
    // of the event loop for each, and the window still gets its turns).
    void outsideTheSession(std::function<void()> step);
    void postSteps();
    void runSteps();
    static constexpr int kStepsATurn = 8;
    void lookUp(const MessageView& headers);
    void handle(const MessageView& message, bool whole);
    void afterMessage(bool wasNew, Verdict verdict);
    void afterPass();
    void finish(Outcome outcome);
    // The outcome told to the window, from the event loop (never from inside a completion).
    void report();
    void quitAndEnd(Outcome outcome);
    void commitAndQuit(Outcome outcome);
    void goOn();
    // The session is gone before the walk's end: what was not read is remembered for the summary.
    void sessionLost();
    void keepFailure();

    const char* m_object;
    Settings m_settings;
    std::deque<std::function<void()>> m_steps;  // asked for by outsideTheSession, not run yet
    bool m_stepsPosted = false;  // a turn of the event loop is to run them
    bool m_runningSteps = false;
    std::unique_ptr<Pop3Client> m_client;
    std::unique_ptr<ParseAhead> m_parseAhead;
    QStringList m_uids;
    qint64 m_n = 0;
    qint64 m_handled = 0;
    bool m_abort = false;
    bool m_dying = false;
    bool m_started = false;
    bool m_lastFailed = false;
    bool m_passFailed = false;
    bool m_writesLost = false;
    bool m_cutShort = false;
    qint64 m_read = 0;  // messages whose turn of the walk is over
    // The heads asked for ahead of the walk: up to m_askedUpTo; those in, after the message in
    // hand, wait in m_heads (in order) for their turn. A head's view is the one its turn reads:
    // what the guess ahead of its turn parsed of it is not parsed again.
    struct Head
    {
        qint64 n = 0;
        bool ok = false;
        std::shared_ptr<const MessageView> headers;
    };
    qint64 m_askedUpTo = 0;
    QList<Head> m_heads;
    bool m_waitingHead = false;  // the turn of message m_n has come before its head
    // The body asked for ahead of its turn; `wanted`: its turn has come and waits for it.
    struct Body
    {
        qint64 n = 0;
        bool in = false;
        bool ok = false;
        bool wanted = false;
        QByteArray bytes;
        std::shared_ptr<const MessageView> whole;  // its view, when the turn reads the body
    };
    std::deque<Body> m_bodiesAhead;  // in the walk's order; only the first may be wanted
    qint64 m_bodyJudgedUpTo = 0;  // the last message whose body was judged for asking ahead
    std::unique_ptr<MessageView> m_wantedHeaders;  // the headers of the message whose body is waited for
    bool m_walkOver = false;  // heads still coming are no longer wanted
    qint64 m_unread = 0;
    QString m_stopReason;
    MailboxErrors::Box m_failureBox;
    Outcome m_outcome = Outcome::Running;
};
