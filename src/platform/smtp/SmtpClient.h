#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "SessionDeadline.h"

class QDnsLookup;
class QSslSocket;
class QTcpSocket;

// One SMTP connection as an asynchronous state machine over QSslSocket (QTcpSocket when plain). Nothing
// blocks: every operation returns at once and reports through the signals; every wait (DNS, connect, TLS,
// each server answer) is bounded by timeout() seconds on a monotonic clock, counted from the command (or from
// the last byte of message data written): bytes trickling in do not extend it. An answer is bounded in lines
// and bytes, and the transcript keeps only its latest megabyte.
//
// The state numbers, error codes and signals are the ones the sending queue follows:
//   0 disconnected, 1 resolving (mail exchanger look-up), 2 connecting, 3 connected (greeting,
//   EHLO), 4 TLS handshake, 5 authenticating, 6 ready, 9 working (a command of the mail
//   transaction or QUIT), 13 sending the message data. A message was accepted when the state goes
//   from 13 to 6 with lastError() 0.
class SmtpClient : public QObject
{
    Q_OBJECT

public:
    enum State {
        StateDisconnected = 0,
        StateResolving = 1,
        StateConnecting = 2,
        StateConnected = 3,
        StateTlsHandshake = 4,
        StateAuthenticating = 5,
        StateReady = 6,
        StateWorking = 9,
        StateSendingData = 13,
        StateEnded = 14,  // ended, not yet closed: never entered, a session ends in 0 directly
    };

    // SecurityStartTlsIfOffered: STARTTLS (verified) when the server offers it, else plain text;
    // for direct delivery to mail exchangers, which may not offer it.
    enum Security {
        SecurityNone = 0,
        SecurityStartTls = 1,
        SecurityStartTlsIfOffered = 2,
        SecurityImplicitTls = 3
    };

    enum Authentication { AuthNone = 1, AuthPlain = 4, AuthCramMd5 = 8, AuthLogin = 16 };

    enum ErrorCode {
        NoError = 0,
        ErrInvalidArgument = 30001,  // CR, LF or NUL in a value, a malformed address, a bad setting
        ErrTls = 30002,  // TLS handshake or certificate verification failed
        ErrTlsUnavailable = 30003,  // STARTTLS asked for but not offered or refused
        ErrAuthFailed = 30004,  // the server refused the credentials (its text kept)
        ErrAuthUnsupported = 30005,  // the server does not offer the chosen mechanism
        ErrServerRefused = 30006,  // a negative answer while setting the session up
        ErrNoMessage = 30007,  // send() without message data
        ErrProtocol = 30008,  // an answer that is not SMTP
        ErrBusy = 30009,  // an operation is running
        ErrMessageRefused = 30015,  // the server refused the message (reported in state 6)
        ErrDnsFailed = 30028,  // no mail exchanger and no address (reported in state 1)
        ErrNetwork = 10050,
        ErrConnectionReset = 10054,
        ErrNotConnected = 10038,  // disconnect on a closed connection (result only)
        ErrTimeout = 10060,
        ErrConnectionRefused = 10061,
        ErrHostNotFound = 11001,
    };

    explicit SmtpClient(QObject* parent = nullptr);
    ~SmtpClient() override;

    // Settings, read at the start of each connection.
    QString host() const { return m_host; }
    void setHost(const QString& host) { m_host = host; }
    int port() const { return m_port; }  // 0: 465 with implicit TLS, else 25
    void setPort(int port) { m_port = port; }
    QString login() const { return m_login; }
    void setLogin(const QString& login) { m_login = login; }
    QString password() const { return m_password; }
    void setPassword(const QString& password) { m_password = password; }
    int authentication() const { return m_auth; }
    void setAuthentication(int code) { m_auth = code; }
    int security() const { return m_security; }
    void setSecurity(int mode) { m_security = mode; }
    int timeout() const { return m_timeoutSeconds; }  // 0 counts as 60
    void setTimeout(int seconds) { m_timeoutSeconds = seconds; }
    QString heloName() const { return m_heloName; }
    void setHeloName(const QString& name) { m_heloName = name; }
    QString dnsServer() const { return m_dnsServer; }  // empty: the system's resolver
    void setDnsServer(const QString& address) { m_dnsServer = address; }
    // Addresses already known for host() (a mail exchanger found earlier through the DNS
    // server): the connection goes to them in turn, host() naming the peer for TLS; empty: the
    // host name is resolved when connecting.
    QStringList hostAddresses() const { return m_hostAddresses; }
    void setHostAddresses(const QStringList& addresses) { m_hostAddresses = addresses; }
    // How long QUIT may wait for its answer once the message's outcome is known, in ms.
    int quitTimeoutMs() const { return m_quitTimeoutMs; }
    void setQuitTimeoutMs(int ms) { m_quitTimeoutMs = ms; }

    // The message: its bytes (read once), the envelope sender and the envelope recipient, both
    // given explicitly by the caller and never taken from the message's headers.
    bool loadMessage(const QString& path, QString* error = nullptr);
    void setMessageData(const QByteArray& data)
    {
        m_message = data;
        m_messageTail.clear();
        m_messageStuffed = false;
    }
    // The message already in its DATA form (SmtpData::stuffed(): CR LF line ends, dot-stuffed,
    // the closing "." line included), sent as it is; messageData() then gives these bytes.
    // With a `tail`, the DATA form is `stuffed` followed by `tail`, sent without joining them
    // (the tail is typically shared by many messages).
    void setStuffedMessageData(const QByteArray& stuffed, const QByteArray& tail = QByteArray())
    {
        m_message = stuffed;
        m_messageTail = tail;
        m_messageStuffed = true;
        m_stuffedFrom.clear();
    }
    QByteArray messageData() const { return m_messageTail.isEmpty() ? m_message : m_message + m_messageTail; }
    QString sender() const { return m_sender; }
    void setSender(const QString& address) { m_sender = address; }
    QString recipient() const { return m_recipient; }
    void setRecipient(const QString& address) { m_recipient = address; }

    // Operations. Each returns 0 when started, else the error code (also in lastError()).
    // connectToServer(): connect, greet, TLS and AUTH as set, then state 6 and Connected.
    int connectToServer();
    // send(): from state 0 a whole session (connect, send, QUIT); from state 6 one transaction
    // on the open connection, which stays open.
    int send();
    // Closes at once (QUIT first when idle); ErrNotConnected on a closed connection.
    int disconnectFromServer();

    State state() const { return m_state; }
    QString stateText() const;
    int lastError() const { return m_lastError; }
    QString errorText() const { return m_errorText; }
    // The last complete server answer (all its lines, CR LF between them). Control characters
    // the server sent are shown escaped ("\x00"), here, in errorText() and in the transcript.
    QString lastReply() const { return m_lastReply; }
    // The code of the server's refusal of the message in the last transaction (its answer to RCPT,
    // DATA or the end of the data); 0 when the message was not refused there.
    int refusalCode() const { return m_refusalCode; }
    // The address the connection reached (empty while not connected, or when the name was
    // resolved by the socket).
    QString currentAddress() const { return m_currentAddress; }
    void clearLastReply() { m_lastReply.clear(); }
    QStringList capabilities() const { return m_capabilities; }

    // The dialogue since it was last emptied, lines ending in CR LF; everything the client sends
    // while authenticating is masked.
    QString transcript() const { return m_transcript; }
    void setTranscript(const QString& text) { m_transcript = text; }

    static QString mask() { return QStringLiteral("********"); }

Q_SIGNALS:
    void Done(int errorCode, const QString& errorText);
    void StateChange(int oldState);
    void Connecting(const QString& hostName, int port);
    void Connected(const QString& capabilities);
    void Disconnected(int errorCode, const QString& errorText);
    void Progress(qint64 position, qint64 total);
    void DNSResponse(const QString& address, const QString& response, bool success, const QVariant& id);

private:
    enum class Op { None, Connect, Send };
    enum class Expect {
        None,
        Greeting,
        Ehlo,
        Helo,
        StartTls,
        AuthPlain,
        AuthLoginStart,
        AuthLoginUser,
        AuthLoginPassword,
        AuthCramStart,
        AuthCramResponse,
        Mail,
        Rcpt,
        Data,
        DataEnd,
        DataAbort,
        Rset,
        Quit
    };
    struct Candidate
    {
        QString hostName;  // name for TLS verification and for the events
        QString address;  // resolved address, empty: let the socket resolve hostName
    };

    int start(Op op);
    QString validateSettings() const;
    void setState(State s);
    void armTimer();
    void onTimer();

    void startDirectLookup();
    void lookupAddresses(const QString& name, bool implicitMx);
    void startAddressLookup(int type, const QString& name, bool implicitMx);
    void onMxLookupFinished();
    void onAddressLookupFinished();
    void connectToCandidate();

    void onSocketConnected();
    void onSocketEncrypted();
    void onSocketReadyRead();
    void onSocketBytesWritten(qint64 bytes);
    void onSocketError();
    void onSocketDisconnected();
    // The server closed the connection (or reset it) while we were not leaving.
    void peerClosed();

    void handleReply(int code, const QStringList& lines);
    void afterEhlo();
    void startAuth();
    void sessionReady();
    void startTransaction();
    void sendData();
    void writeMoreData();
    // Hands bytes to the socket: the bytes the system took at once (an unbuffered socket does
    // not report them), 0 when the socket holds them, -1 when the write failed.
    qint64 writeOut(const char* data, qint64 size);
    // The same for two parts that follow each other, given to the system in one call when the
    // socket holds nothing.
    qint64 writeOutPair(const char* first, qint64 firstSize, const char* second, qint64 secondSize);
    // Counts bytes that left, commands first; true when message data moved and the session is
    // still the same, so that more may follow.
    bool bytesLeft(qint64 bytes);
    void messageRefused(int code, const QString& text, bool ofTheMessage);
    void messageAccepted();
    void quitOrStayReady();

    void sendCommand(const QByteArray& command, const QByteArray& shownInTranscript = QByteArray());
    void sendLines(const QByteArray& lines);
    void holdRefusal(int code, const QString& text, bool ofTheMessage);
    void releaseHeldRefusal();
    void resetExchange();
    void note(const QString& text);
    // The socket as a TLS socket; null for a plain session.
    QSslSocket* tlsSocket() const;
    void appendTranscript(const QString& line);
    // Fatal for this connection: tries the next mail exchanger when there is one and the session
    // had not begun its mail transaction, else reports and ends in state 0.
    void fail(int code, const QString& text, bool canTryNext = false);
    void endSession(int code, const QString& text, bool completionReported);
    // fail() after sending QUIT, for a refusal the server gave on an open session.
    void failWithQuit(int code, const QString& text);
    void dropSocket(bool graceful);
    int defaultPort() const;
    int effectiveTimeoutMs() const;

    // settings
    QString m_host;
    int m_port = 0;
    QString m_login, m_password;
    int m_auth = AuthNone;
    int m_security = SecurityNone;
    int m_timeoutSeconds = 60;
    QString m_heloName;
    QString m_dnsServer;
    QStringList m_hostAddresses;
    int m_quitTimeoutMs = 2000;
    QByteArray m_message;
    bool m_messageStuffed = false;  // m_message is in the DATA form already
    QByteArray m_messageTail;  // stuffed only: the DATA form's rest, after m_message
    QString m_sender, m_recipient;

    // run state
    State m_state = StateDisconnected;
    Op m_op = Op::None;
    bool m_sessionForSend = false;  // the session was opened by send() and ends after it
    // The server has answered the message (accepted or refused) and Done has said so; what
    // follows (QUIT, RSET) can no longer change that outcome.
    bool m_outcomeReported = false;
    Expect m_expect = Expect::None;
    quint64 m_generation = 0;
    int m_lastError = 0;
    QString m_errorText;
    QString m_lastReply;
    QStringList m_capabilities;
    // The server offers PIPELINING (RFC 2920): MAIL, RCPT and DATA go out together, and a session
    // opened for one message writes its QUIT behind the message data.
    bool m_pipelining = false;
    bool m_inEnvelope = false;  // the answers to MAIL, RCPT and DATA of one group are awaited
    bool m_quitAhead = false;  // QUIT goes, or went, out behind the message data
    bool m_quitWritten = false;
    // The first refusal within the group, told once its last answer (DATA) is in.
    int m_heldCode = 0;
    QString m_heldText;
    bool m_heldOfTheMessage = false;
    QString m_transcript;
    bool m_tlsActive = false;
    bool m_ehloDone = false;
    QList<QSslError> m_sslErrors;
    QList<Candidate> m_candidates;
    QStringList m_mxHosts;
    int m_mxIndex = 0;
    bool m_direct = false;
    QString m_currentHost;
    QString m_currentAddress;
    int m_currentPort = 0;
    int m_refusalCode = 0;
    int m_lookupId = 0;
    QPointer<QDnsLookup> m_lookup;
    QStringList m_foundAddresses;  // of the exchanger being looked up: A, then AAAA records
    QString m_addressLookupError;
    bool m_quitSent = false;
    QPointer<QTcpSocket> m_socket;  // a QSslSocket unless the session is plain
    QPointer<QTcpSocket> m_spareSocket;  // the last plain session's socket, closed, kept for the next
    QByteArray m_in;
    QStringList m_replyLines;
    qsizetype m_replyBytes = 0;
    QByteArray m_data;  // dot-stuffed message data with its final "." (or m_dataTail's)
    QByteArray m_dataTail;  // the data's rest, sent after m_data
    qint64 dataSize() const { return m_data.size() + m_dataTail.size(); }
    QByteArray m_stuffedFrom;  // the message m_data was made from (shares its bytes)
    qint64 m_dataQueued = 0;  // bytes of m_data handed to the socket
    qint64 m_dataWritten = 0;  // bytes of m_data the socket reported written
    qint64 m_commandBytesPending = 0;
    bool m_unbuffered = false;  // a plain socket, written and read without Qt's buffers
    bool m_writeFailed = false;  // a write of this connection failed; its error is on its way
    bool m_writingData = false;
    SessionDeadline m_deadline;
};
