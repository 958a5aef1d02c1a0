#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "SessionDeadline.h"

class QSslSocket;
class QTcpSocket;

// One POP3 session (RFC 1939, STLS of RFC 2595) as an asynchronous state machine over QSslSocket.
// Nothing blocks and nothing runs a nested event loop: every operation returns at once and its
// completion function runs later from the event loop, with the outcome in the error state below.
//
// A session: set the properties, open() (connect, TLS, greeting, STLS, USER/PASS, CAPA, STAT), then
// any commands, then quit(), which makes the server commit the deletions asked for (DELE counts
// only when the session ends with QUIT; an aborted or dropped connection commits none).
//
// Commands are queued and completed in the order they were asked. A server whose capabilities
// after the login list PIPELINING (RFC 2449) is sent the queued commands together, at most
// kPipelineWindow of them awaiting their answers at a time, and the answers are matched to them in
// order; a caller that queues the commands of its next messages ahead has them answered without a
// round trip each. Without PIPELINING (or when CAPA is refused) each command is sent after the
// previous answer. Either way a refusal (-ERR) completes its own command only and the session goes
// on; a lost connection completes every command still waiting with the failure, in order.
//
// Every exchange (connecting, the TLS handshake, each answer) must be complete within timeout()
// seconds of the moment it began, on a monotonic clock: bytes trickling in do not extend it.
// Multi-line answers are read whole across reads and dot-unstuffed byte for byte; they are
// bounded by maxAnswerBytes().
//
// Failures have two numberings, one per kind of caller, both read from the same error state:
// the mailbox worker's "control" numbers (lastError(): Windows socket numbers and 30000-30100 for
// the client's own failures) and the login checks' "library" numbers (errorCode(): 3 host not
// found, 4 connection failed, 5 login refused, 6 time-out, 8 TLS failure, 213 protocol error,
// others with their own description). Pop3Client::failureTable() is the one table of both.
class Pop3Client : public QObject
{
    Q_OBJECT

public:
    enum State {
        StateDisconnected = 0,
        StateConnecting = 1,
        StateTlsHandshake = 2,
        StateAuthorization = 3,  // greeting, CAPA, STLS, USER/PASS
        StateTransaction = 4,  // logged in, idle or running a command
        StateQuitting = 5,
    };

    // TLS mode. SecurityStls: a plain connection that must be secured with STLS before the login
    // (no STLS offered, or refused: a failure, never a plain login). SecurityImplicit: TLS from the
    // first byte. The standard port follows: 995 with implicit TLS, else 110.
    enum Security { SecurityNone = 0, SecurityStls = 1, SecurityImplicit = 3 };
    // The mailbox settings' rule: TLS ticked with port 0 or 995 is TLS from the first byte (on
    // 995), TLS ticked with any other port is STLS on that port; unticked is plain.
    static Security securityFor(bool tlsTicked, int port)
    {
        if (!tlsTicked)
            return SecurityNone;
        return (port == 0 || port == 995) ? SecurityImplicit : SecurityStls;
    }

    enum class Failure {
        None,
        InvalidArgument,  // CR, LF or NUL in the user name or password, no host, a bad port
        Busy,  // open() on an open session
        NotConnected,  // a command without an open session
        HostNotFound,
        ConnectionRefused,
        ConnectFailed,  // any other failure to reach the server
        Timeout,
        TlsFailed,  // handshake or certificate (chain, host name) refused
        StlsUnavailable,  // TLS asked for, but STLS is not offered or is refused
        LoginRefused,  // -ERR to USER or PASS (the server's line is kept)
        CommandRefused,  // -ERR to a command of the transaction state
        ProtocolError,  // an answer that is not POP3 (no +OK/-ERR, a line too long)
        AnswerTooLarge,  // a multi-line answer over maxAnswerBytes()
        ConnectionLost,  // the server closed or reset the connection during the session
        Aborted,  // abort() while commands were waiting
    };

    struct FailureEntry
    {
        Failure failure;
        int controlCode;  // lastError()
        int libraryCode;  // errorCode()
        const char* text;  // the description, before the details of the case are added
    };
    // The table behind lastError() and errorCode(), one row per failure.
    static const QList<FailureEntry>& failureTable();
    static const FailureEntry& entryFor(Failure failure);

    explicit Pop3Client(QObject* parent = nullptr);
    ~Pop3Client() override;

    // Settings, read when open() starts.
    QString host() const { return m_host; }
    void setHost(const QString& host) { m_host = host; }
    int port() const { return m_port; }  // 0: 995 with implicit TLS, else 110
    void setPort(int port) { m_port = port; }
    QString userName() const { return m_user; }
    void setUserName(const QString& user)
    {
        settleServerResponse();
        m_user = user;
    }
    // Used exactly as given: never trimmed, never logged.
    void setPassword(const QString& password)
    {
        settleServerResponse();
        m_password = password;
    }
    int security() const { return m_security; }
    void setSecurity(int mode) { m_security = mode; }
    // Seconds each exchange may take; outside 1 to 600, 60.
    int timeout() const { return m_timeoutSeconds; }
    void setTimeout(int seconds) { m_timeoutSeconds = seconds; }
    int effectiveTimeout() const;
    // The cap of a multi-line answer: each command keeps the cap in force when it was asked, so a
    // caller sets the cap its next answer needs (a head, a listing, a whole message) before asking.
    qint64 maxAnswerBytes() const { return m_maxAnswer; }
    void setMaxAnswerBytes(qint64 bytes) { m_maxAnswer = bytes; }
    // The cap of a TOP that RETR replaces because the server refused TOP (the whole message comes
    // in place of its head); kept per command alike. 0: the TOP's own cap.
    qint64 maxMessageBytes() const { return m_maxMessage; }
    void setMaxMessageBytes(qint64 bytes) { m_maxMessage = bytes; }
    // Whether the server refused TOP in this session (RETR takes its place).
    bool topRefused() const { return m_topRefused; }
    // Whether the commands of this session go out together (the server listed PIPELINING).
    bool pipelining() const { return m_pipelining; }
    // While a Hold lives, the command lines asked for wait, and they go out in one write as the
    // last hold ends: the commands a caller asks for at one moment (the next heads and a body) reach
    // the server together. They wait no longer than that moment: should the event loop be about to
    // wait for events while a hold lives (a box put to the user inside a step), what is held goes
    // out first. The client also holds its own lines while it hands the answers of one read to
    // their callers.
    class Hold
    {
    public:
        explicit Hold(Pop3Client& client)
            : m_client(&client)
        {
            client.beginHold();
        }
        ~Hold()
        {
            if (m_client)
                m_client->endHold();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        QPointer<Pop3Client> m_client;
    };
    // The lines held so far go out now, holds or not: before work that keeps the caller a while.
    void sendHeld();

    // The most commands sent and awaiting their answers at a time when pipelining: the server is
    // never handed more than this, and what they bring back in one go stays bounded.
    static constexpr int kPipelineWindow = 16;

    // The connection log: every command sent (PASS as "PASS ****") and every status line the
    // server answered, each line with every secret of the session masked. Appended to; the file
    // is made with mode 0600.
    QString logFile() const { return m_logPath; }
    void setLogFile(const QString& path);
    bool logging() const { return m_logging; }
    void setLogging(bool on);

    using Done = std::function<void(bool ok)>;
    using StatDone = std::function<void(bool ok, qint64 count, qint64 size)>;
    using ListDone = std::function<void(bool ok, const QList<qint64>& sizes)>;
    using UidlDone = std::function<void(bool ok, const QStringList& uids)>;
    using MessageDone = std::function<void(bool ok, const QByteArray& message)>;
    using CapaDone = std::function<void(bool ok, const QStringList& capabilities)>;

    // Connect, TLS as set, greeting, login and STAT. Afterwards messageCount() and mailboxSize()
    // hold the mailbox at the login.
    void open(Done done);
    // Transaction commands. Message numbers count from 1. The answers are as the server gave them:
    // a message is its bytes after dot-unstuffing, line ends untouched.
    void stat(StatDone done) { request(Kind::Stat, &Command::statDone, std::move(done)); }
    // Sizes by message number (entry n - 1); numbers the server did not list are 0 / empty.
    void list(ListDone done) { request(Kind::List, &Command::listDone, std::move(done)); }
    void uidl(UidlDone done) { request(Kind::Uidl, &Command::uidlDone, std::move(done)); }
    // TOP n lines; when the server refuses TOP, RETR takes its place for the rest of the session.
    // When pipelining, the session's first TOP goes out alone (its answer says whether TOP is
    // there at all); once a TOP has been answered, a refused TOP is that message's failure only.
    void top(qint64 n, int lines, MessageDone done);
    void retr(qint64 n, MessageDone done) { request(Kind::Retr, &Command::messageDone, std::move(done), n); }
    void dele(qint64 n, Done done) { request(Kind::Dele, &Command::done, std::move(done), n); }
    void rset(Done done) { request(Kind::Rset, &Command::done, std::move(done)); }
    void noop(Done done) { request(Kind::Noop, &Command::done, std::move(done)); }
    void capa(CapaDone done) { request(Kind::Capa, &Command::capaDone, std::move(done)); }
    // Ends the session in order: QUIT, so the server commits the deletions, then the connection
    // closes. ok is true when the server confirmed. On a closed session: ok false, NotConnected.
    void quit(Done done) { request(Kind::Quit, &Command::done, std::move(done)); }
    // Hands the command just sent to the connection now rather than at the next turn of the event
    // loop, for a caller that has work to do before it returns there; held lines go with it.
    void flush();
    // Drops the connection at once without QUIT: the server commits nothing. Commands still
    // waiting complete with Aborted. Does nothing on a closed session.
    void abort();

    State state() const { return m_state; }
    bool isOpen() const { return m_state == StateTransaction; }
    bool isTlsActive() const { return m_tlsActive; }
    qint64 messageCount() const { return m_count; }
    qint64 mailboxSize() const { return m_size; }
    QStringList capabilities() const { return m_capabilities; }

    // Error state of the last operation (cleared when an operation succeeds).
    Failure failure() const { return m_failure; }
    // Control numbering and text.
    int lastError() const;
    QString lastErrorText() const { return m_errorText; }
    // Library numbering, description and the server's last answer (its status line, masked).
    int errorCode() const;
    QString errorDescription() const { return m_errorText; }
    QString serverResponse() const;
    void clearError();

    static QString passwordMask() { return QStringLiteral("****"); }

Q_SIGNALS:
    void stateChanged(int state);
    // Progress of a multi-line answer of TOP or RETR: message number and bytes received so far.
    void receiveStarted(qint64 n);
    void receiveProgress(qint64 n, qint64 bytes);
    void receiveCompleted(qint64 n);
    // The connection is gone (after QUIT, abort() or a failure).
    void disconnected();

private:
    enum class Kind {
        Greeting,
        CapaBeforeStls,
        Stls,
        User,
        Pass,
        LoginCapa,  // after the login: whether the session pipelines
        LoginStat,
        Capa,
        Stat,
        List,
        Uidl,
        Top,
        Retr,
        Dele,
        Rset,
        Noop,
        Quit
    };
    struct Command
    {
        Command(Kind k, QByteArray l, QByteArray lg = QByteArray())
            : kind(k)
            , line(std::move(l))
            , logged(std::move(lg))
            , multiLine(answersInLines(k))
        {
        }
        Kind kind;
        QByteArray line;  // without CR LF
        QByteArray logged;  // what the log shows in place of `line` (PASS); empty: `line`
        bool multiLine = false;
        qint64 number = 0;
        int lines = 0;
        qint64 maxAnswer = 0;  // the cap of its answer; 0: the client's cap at the time it is read
        qint64 maxMessage = 0;  // a TOP's cap once RETR replaces it; 0: maxAnswer
        Done done;
        StatDone statDone;
        ListDone listDone;
        UidlDone uidlDone;
        MessageDone messageDone;
        CapaDone capaDone;
    };

    // Whether the server answers a command of this kind with lines ending in ".".
    static constexpr bool answersInLines(Kind k)
    {
        return k == Kind::CapaBeforeStls || k == Kind::LoginCapa || k == Kind::Capa || k == Kind::List
            || k == Kind::Uidl || k == Kind::Top || k == Kind::Retr;
    }
    // The line of a transaction command without arguments but the message number.
    static QByteArray lineOf(Kind kind, qint64 number);
    // Queues the command of `kind` (on message `number`); its answer goes to `done`, kept in `slot`.
    template <class F> void request(Kind kind, F Command::*slot, F done, qint64 number = 0)
    {
        Command c{kind, lineOf(kind, number)};
        c.number = number;
        c.*slot = std::move(done);
        enqueue(std::move(c));
    }

    void setState(State s);
    void enqueue(Command c);
    void sendNext();
    // Whether the command at the front of the queue may go out behind those awaiting answers.
    bool mayFollow() const;
    qint64 answerCap() const;
    static void becomeRetr(Command& c);
    void sendLine(const QByteArray& line, const QByteArray& logged);
    // The answer of the command in hand is read from here on.
    void beginAnswer();
    // Writes m_out (one or more command lines) to the connection; `exchangeBegins`: the first of
    // them is the command in hand, whose deadline starts now.
    void writeOut(bool exchangeBegins);
    // An upper bound of the size of the answer whose body begins at m_inPos, from what has come.
    qint64 answerBound() const;
    void armTimer();
    void onTimer();

    void onSocketConnected();
    void onSocketEncrypted();
    void pushOut();
    void beginHold();
    // The last hold ended: the lines it kept go out.
    void endHold();
    // What the socket reported while a command went out (a failed write, or else an answer that
    // came in on the way) is taken up from the event loop, never inside the call that asked.
    void reportLater(bool failed);
    void onSocketReadyRead();
    void onSocketError();
    void onSocketDisconnected();

    // A socket whose own handler may be on the stack is never deleted there: the handlers of the
    // socket count themselves in, and a socket retired meanwhile waits for the outermost one to
    // return before it is handed to deleteLater.
    struct HandlerScope
    {
        explicit HandlerScope(Pop3Client* c)
            : client(c)
            , self(c)
        {
            ++c->m_handlerDepth;
        }
        ~HandlerScope();
        Pop3Client* client;
        QPointer<Pop3Client> self;
    };
    void retireSocket(QTcpSocket* s);

    // Takes what the connection has into m_in; false when the connection turned out closed.
    bool takeIn();
    // Reads what the buffer holds for the command in hand; false when the command is not complete.
    bool readStatus();
    bool readBody();
    void handleAnswer(Command& c, bool positive, const QByteArray& status);
    // Starts the short wait for the rest of the login's capability list, after its "+OK".
    void awaitCapabilityList();
    static constexpr int kCapabilityListGraceMs = 2000;
    bool m_capaLinesStray = false;  // lines of a capability list given up on may still come
    void completeCommand(Command c, bool ok, const QByteArray& body);
    void loginAnswered(Command& c, bool positive, const QByteArray& status);
    // The login's next step: `next` takes the place of `c` and its line is sent.
    void sendStep(Command& c, Command next);
    void startLogin();
    void openSucceeded();

    // The status line read last (m_serverLine) is serverResponse(); its masked text is made when it
    // is asked for, with the secrets of the moment the line came (settled before they change).
    void settleServerResponse() const;
    void setFailure(Failure f, const QString& detail, const QByteArray& serverLine = QByteArray());
    // Ends the session: the connection closes, the waiting commands and open() complete with failure.
    void failSession(Failure f, const QString& detail, const QByteArray& serverLine = QByteArray());
    void completeAllFailed();
    void dropSocket(bool graceful);
    // Ends the session: the socket goes (after its goodbye when `graceful`), the state becomes
    // disconnected and disconnected() is emitted. False when a handler of that signal deleted us.
    bool closeSession(bool graceful);
    QSslSocket* tlsSocket() const;
    bool logOn() const { return m_logging && !m_logPath.isEmpty(); }
    void log(const char* direction, const QByteArray& text);
    // A text for the log or an error: the session's secrets masked, control characters escaped.
    QString logText(const QString& text) const;
    int effectivePort() const;

    // settings
    QString m_host;
    int m_port = 0;
    QString m_user, m_password;
    int m_security = SecurityNone;
    int m_timeoutSeconds = 60;
    qint64 m_maxAnswer = 256LL * 1024 * 1024;
    qint64 m_maxMessage = 0;
    QString m_logPath;
    bool m_logging = false;
    QFile m_log;

    // session
    State m_state = StateDisconnected;
    Done m_openDone;
    // Commands waiting for the one in hand; a QList taken from the front keeps its memory for the
    // next command, where a deque of commands this size allocates for each.
    QList<Command> m_queue;
    std::optional<Command> m_current;  // the command whose answer is awaited
    // When pipelining: the commands sent after m_current, in the order their answers will come.
    QList<Command> m_sent;
    bool m_quitAsked = false;  // QUIT is queued or sent: nothing more is taken
    bool m_pipelining = false;
    bool m_topAnswered = false;  // a TOP was answered +OK in this session: the server has TOP
    bool m_topRefused = false;
    bool m_tlsActive = false;
    bool m_stlsDone = false;
    QStringList m_capabilities;
    QList<QSslError> m_sslErrors;
    qint64 m_count = 0;
    qint64 m_size = 0;

    Failure m_failure = Failure::None;
    QString m_errorText;
    mutable QString m_serverResponse;
    QByteArray m_serverLine;  // the last status line; its buffer is kept from line to line
    mutable bool m_serverLinePending = false;

    QPointer<QTcpSocket> m_socket;
    int m_handlerDepth = 0;
    QList<QPointer<QTcpSocket>> m_retired;  // gone from the session, waiting for the handlers to return
    bool m_unbuffered = false;  // a plain socket: commands and answers go straight to and from the system
    QByteArray m_in;
    QByteArray m_out;  // the command line going out, its buffer kept from command to command
    int m_holds = 0;  // the Holds alive
    bool m_watchingBlocks = false;  // held lines go out as the thread's event loop is about to wait
    bool m_outHeld = false;  // m_out holds lines that wait for the last hold to end
    bool m_heldBegins = false;  // the first of them begins an exchange
    qsizetype m_inPos = 0;
    bool m_statusRead = false;  // the command in hand's status line is in
    bool m_bodyLineStart = true;
    QByteArray m_body;
    quint64 m_generation = 0;
    SessionDeadline m_deadline;
    int m_deadlineMs = 0;  // the time-out the deadline's timer was last started with
};
