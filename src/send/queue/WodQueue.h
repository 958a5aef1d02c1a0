#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "MxHostCache.h"
#include "QueueRoutes.h"
#include "RecipientBlacklist.h"
#include "SessionLog.h"

class SmtpClient;

// The SMTP sending queue of one run: up to 50 parallel connections (one SmtpClient each) plus one
// for the server test, all on the UI thread, driven by signals and timers.
//
// How an owner uses it
//   1. SetSmtpServer(relay, backup, options) once (it tests the relay's login, which may take a
//      while with the event loop running). False: the relay accepted none of the login methods; read
//      ConnectionErrorNumber() / ConnectionErrorText(). SetSender() with the run's sender address.
//   2. SetBlacklists(addresses, domains): one entry per line.
//   3. SendMessage(file, idMailing, idAddress, recipient) per recipient. The recipient is the
//      envelope recipient (RCPT TO), given explicitly; the message's To line is never read. The file
//      is read before the call returns. Result 0: handed over (its outcome follows as events);
//      -1: the queue is stopped; -2: the file cannot be read; any other value: refused at once with
//      that error number (an invalid address gives 30001). Only a result of 0 is ever followed by
//      events for that message.
//   4. At the end: AllDone() until True (it waits a little inside, so a plain loop does not spin),
//      WaitForEvents(), FinalSnapshot(), LogWrite(runLog, true).
//   Pause()/Continue() hold and release the start of attempts; StopSend() ends the queue for good.
//
// Events (all on the UI thread, never nested: an event raised while the owner's handler runs,
// e.g. inside a message box or WaitForEvents called from the handler, waits until it returns):
//   - MessageFinished(address, idMailing, idAddress, outcome, errorNumber, errorText, replyCode):
//     THE final outcome, exactly once for every message SendMessage took (result 0). outcome is an
//     Outcome: OutcomeSent (the server answered 2xx to the end of the data), OutcomeFailed (every
//     route failed; the most telling error of all its attempts is given: a permanent refusal of
//     the message by any route, else a temporary one, else the last other error; replyCode is the
//     server's code when that error is its refusal of the message at RCPT, DATA or the end of the
//     data, else 0: a 5xx there refuses the message for good), OutcomeUnknown (the connection died after the
//     data was sent and before the server's answer, so it may have been delivered: no retry and no other
//     route sends it again; errorText says which server took the data and what it did then),
//     OutcomeBlacklisted,
//     OutcomeStopped (not sent: the queue was stopped first).
//   - EmailOK(address, idMailing, idAddress): the server accepted the message; at most once per
//     message, raised just before its MessageFinished(OutcomeSent).
//   - Error(address, errorNumber, errorText, directSend): the first error of one attempt (so a
//     retried message may raise several), and (0, "Blacklisted") from inside SendMessage. Numbers
//     are SmtpClient's error codes (30015: the server refused the message, its reply in the text).
//     The handler may change the three references; directSend False keeps the host out of the MX
//     cache. Errors 30009 and 10038 are never raised; no Error follows a message's final outcome.
//   - Progress(index, percent) per connection; bytesSent(total bytes since SetSmtpServer).
//   Connect to Error and Progress directly (their reference arguments cannot be queued).
class WodQueue : public QObject
{
    Q_OBJECT

public:
    enum Outcome {
        OutcomeSent = 1,
        OutcomeFailed = 2,
        OutcomeUnknown = 3,
        OutcomeBlacklisted = 4,
        OutcomeStopped = 5,
    };
    Q_ENUM(Outcome)

    static constexpr int MaxConnections = 50;
    static constexpr int DirectDeliveryPort = 25;

    explicit WodQueue(QObject* parent = nullptr);
    ~WodQueue() override;

    // ---- sending
    qint32 SendMessage(const QString& FileName, qint32 lIDmailing, qint32 lIDaddress,
        const QString& recipient, const QString& sender = QString());
    // The same with the message's bytes in memory (no file to read); -2 when they are empty.
    qint32 SendMessageData(const QByteArray& message, qint32 lIDmailing, qint32 lIDaddress,
        const QString& recipient, const QString& sender = QString());
    // The same with the bytes already in their DATA form (SmtpData::stuffed()), sent as they are.
    qint32 SendStuffedMessageData(const QByteArray& stuffed, qint32 lIDmailing, qint32 lIDaddress,
        const QString& recipient, const QString& sender = QString());
    // The DATA form in two parts sent one after the other: `stuffed` then `tail` (bytes that
    // every message of a mailing shares, such as its attachments, handed over without a copy).
    qint32 SendStuffedMessageData(const QByteArray& stuffed, const QByteArray& tail, qint32 lIDmailing,
        qint32 lIDaddress, const QString& recipient, const QString& sender = QString());
    // The envelope sender (MAIL FROM) for messages sent without their own.
    void SetSender(const QString& address) { m_sender = address; }
    QString Sender() const { return m_sender; }

    // ---- configuration
    QString HostName() const { return m_routes.relay.route.host; }
    QString Login() const { return m_routes.relay.route.login; }
    // The relay password as the owner gave it; empty when the partner relay rule put its own in.
    QString Password() const { return m_routes.partnerRelay ? QString() : m_routes.relay.route.password; }
    int Port() const { return m_routes.relay.route.port; }
    int Timeout() const { return m_timeoutSeconds; }

    // One server the queue hands messages to (QueueRoutes.h).
    using Route = QueueRoute;
    struct Options
    {
        int timeout = 30;  // seconds
        int connections = 1;
        int retries = 0;
        int retryPause = 0;  // seconds
        bool directSendOnError = false;  // a relay that fails hands the message to direct delivery
        QString dnsServer;  // "" = the system's
        bool logErrors = false;
        bool useCache = false;
        bool compatibility = false;
        QString loginDomain;  // the HELO name
    };
    // `backup`: the server that takes over a failed direct delivery; none when absent.
    bool SetSmtpServer(const Route& relay, const std::optional<Route>& backup, const Options& options);
    qint32 ConnectionErrorNumber() const { return m_testErrorNumber; }
    QString ConnectionErrorText() const { return MaskSecrets(m_testErrorText); }
    // `text` with every secret of this run masked: the relay's and the backup server's passwords
    // in every form they take on the wire (a server may quote them in a reply). Everything the
    // queue writes or reports passes it; so must what an owner writes of the queue's texts.
    QString MaskSecrets(const QString& text) const;
    QString CorrectDomainName(const QString& DomainName) const;
    void SetBlacklists(const QString& Addresses, const QString& Domains);

    // Direct delivery goes to port 25; a test (or an explicit setting) may point it elsewhere.
    void SetDirectDeliveryPort(int port) { m_directPort = port; }
    int DirectDeliveryPortInUse() const { return m_directPort; }

    // ---- run control
    bool AllDone();
    void WaitForEvents();
    void StopSend();
    void Pause() { m_pauseRequested = true; }
    void Continue();
    bool Paused() const { return m_pauseRequested; }
    bool Stopped() const { return m_stopRequested; }
    void CheckTimeouts();
    void ForceTimer();

    // ---- logs
    void ClearLog();
    QString Log() const { return GetLog(); }
    void LogWrite(const QString& FileName, bool Append) const;
    QString GetNewTranscript(int Index);
    QString AllTranscript() const;
    QString GetLog() const;

    // ---- debug file
    QString DebugSnapshot(bool Flag) const;
    void TakeSnapshot();
    void TakeSnapshot2();
    void FinalSnapshot();
    QString DebugFileName() const { return m_debugFileName; }

    // ---- state the owner and tests may read
    int ConnectionCount() const { return m_connectionCount; }
    int MaxConnectionIndex() const { return static_cast<int>(m_conns.size()) - 1; }
    int SmtpAuthMethod() const { return m_routes.relay.authMethod; }
    int BackupAuthMethod() const { return m_routes.backup.authMethod; }
    bool DirectMode() const { return m_directMode; }
    bool UseMXCache() const { return m_useMxCache; }
    QString DnsServer() const { return m_dnsServer; }
    double TotalBytesSent() const { return m_totalBytesSent; }
    const MxHostCache& MXCache() const { return m_mxCache; }
    SmtpClient* Connection(int index) const;
    SmtpClient* TestConnectionClient() const { return m_test.get(); }
    QString EventLog(int index) const;
    QString StateHistory(int index) const;
    // Messages taken and not yet finished.
    int MessagesInFlight() const;
    // How many times the queue has run the event loop while it waited (for a free connection,
    // the end of a pause, the last events): the owner need not run it again after a wait.
    quint64 EventLoopTurns() const { return m_eventLoopTurns; }

    // The clock in milliseconds every wait and time-out is measured on (monotonic by default).
    void SetClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // Bounds of the logs kept for the whole run. The session log (SessionLog.h) keeps at most
    // SessionLogMemory characters in memory and moves the rest to a private spool file, itself
    // bounded by SessionLogCap bytes (what goes beyond is counted and left out); each connection's
    // state trail and event log keep their latest ConnectionLogCap characters.
    static constexpr qsizetype SessionLogMemory = SessionLog::MemoryLimit;
    static constexpr qint64 SessionLogCap = SessionLog::DefaultCap;
    static constexpr qsizetype ConnectionLogCap = 64 * 1024;
    // Tests make the spool cap small.
    void SetSessionLogCap(qint64 bytes) { m_sessionLog.setCap(bytes); }

Q_SIGNALS:
    void EmailOK(const QString& Address, qint32 lIDmailing, qint32 lIDaddress);
    void Error(const QString& Address, qint32& ErrorNumber, QString& ErrorText, bool& DirectSend);
    void Progress(int Index, float& Percent);
    void bytesSent(double Bytes);
    void MessageFinished(const QString& Address, qint32 lIDmailing, qint32 lIDaddress, int outcome,
        qint32 errorNumber, const QString& errorText, int replyCode = 0);
    // The backup server's login failed during SetSmtpServer; it is then used without a login.
    void BackupServerRefused(qint32 errorNumber, const QString& errorText);

    // Internal: something a waiting loop may be waiting for happened.
    void queueChanged();

private:
    enum class Phase { Idle, Taken, Sending, RetryWait, Held };

    struct Conn
    {
        std::unique_ptr<SmtpClient> client;
        bool inUse = false;
        Phase phase = Phase::Idle;
        qint32 idMailing = 0, idAddress = 0;
        QString recipient;
        quint64 attempt = 0;  // number of the attempt in progress, for late callbacks
        int retriesDone = 0;
        bool dataPhaseReached = false;
        bool dataAllWritten = false;
        bool failed = false;
        bool okReported = false;
        bool finalReported = false;
        bool errorReported = false;
        bool timedOut = false;
        bool mayHaveBeenDelivered = false;
        bool directMX = false;
        QString attemptServer;  // "host:port" the attempt in progress connected to
        QString mxHost;
        qint32 attemptErrorNumber = 0;
        QString attemptErrorText;
        // The most telling failure of the message's attempts so far, for its final outcome: a
        // permanent refusal of the message outranks a temporary one, which outranks any other
        // error (a failed look-up, a lost connection); among equals the later attempt's counts.
        qint32 lastErrorNumber = 0;
        QString lastErrorText;
        int lastRefusalCode = 0;  // the server's code when that failure was its refusal of the message
        int lastErrorRank = 0;
        qint64 lastActivity = 0;
        qint64 retryDue = 0;
        qint64 lastPosition = 0;
        QString transcriptSeen;
        QString eventLog;
        QString stateHistory;
    };

    // The message's bytes, as they are or already in their DATA form.
    qint32 takeBytes(const QByteArray& bytes, const QByteArray& tail, bool stuffed, qint32 lIDmailing,
        qint32 lIDaddress, const QString& recipient, const QString& sender);
    qint32 takeMessage(const std::function<bool(SmtpClient&)>& load, qint32 lIDmailing, qint32 lIDaddress,
        const QString& recipient, const QString& sender);
    void controlsCreation(int maxIndex);
    void wire(int index);
    void setUpForMessage(Conn& c);
    int GetAvailableCOM();
    void GarbageCollection();
    void doSend(int index);
    int startAttempt(int index);
    void attemptEnded(int index, int oldState);
    void decide(int index);
    // The same connection tries again at once, by the route it has just been given.
    void retryAtOnce(int index);
    void finish(int index, Outcome outcome, qint32 number, const QString& text);
    // The outcome of a message whose data went out on this attempt and whose answer never came.
    void finishUnanswered(int index, qint32 number, const QString& text);
    void release(int index);
    void SendErrorToOwner(int index, qint32 number, const QString& text, const QString& source, int state);
    void segnalaOK(int index);
    // The cache of the exchangers that took a direct delivery, per recipient domain.
    static QString GetEmailDomain(const QString& strEmail);
    void AddHostToCache(const QString& sMXHost, const QString& sEmailDomain, const QStringList& addresses);
    QString GetCachedMX(const QString& sEmailDomain) const;
    void noteAttemptError(Conn& c, qint32 number, const QString& text);

    void onStateChange(int index, int oldState);
    void onDone(int index, int code, const QString& text);
    void onProgress(int index, qint64 position, qint64 total);
    void onConnecting(int index, const QString& host, int port);
    void onConnected(int index, const QString& caps);
    void onDisconnected(int index, int code, const QString& text);

    // Server test
    void prepareTestConnection();
    bool TestConnection(bool testingBackSMTP);
    // The first login method the test connection's server takes (relay or backup); 0: none, or
    // the queue was stopped.
    int findLoginMethod(bool backup);
    void addConnectionToLog();
    // Appends a client's masked transcript to the session log, each line marked "[#number] ";
    // false when it had nothing.
    bool appendTranscript(SmtpClient& client, int number);

    // Logs
    void AddToLog(int index);
    void appendCapped(QString& log, QStringView text, qsizetype cap);
    void eventLine(Conn& c, const QString& line);
    QString maskedTranscript(const SmtpClient& client) const;
    void debugLog(const QString& s) const;
    void collectSecrets();

    // Owner events: delivered in order, never nested in one another.
    void post(std::function<void()> event);
    void flush();

    // Bounded waits that keep the event loop running; true when the condition held.
    bool waitFor(const std::function<bool()>& condition, qint64 maxMs);
    // The checks of the waits in progress, on every change the queue reports and every tick.
    void runWaitChecks();

    qint64 now() const { return m_clock(); }
    static bool isIdleState(int state) { return state == 0 || state == 14; }
    int effectiveTimeoutMs() const;

    std::vector<Conn> m_conns;
    std::unique_ptr<SmtpClient> m_test;
    quint64 m_eventLoopTurns = 0;
    QTimer m_timer;
    QTimer m_waitTick;
    int m_waitDepth = 0;
    // The check of one wait in progress: its own function on its own frame, called through `run`.
    struct WaitCheck
    {
        void* context;
        void (*run)(void*);
    };
    std::vector<WaitCheck> m_waitChecks;  // outermost first
    std::function<qint64()> m_clock;
    QElapsedTimer m_monotonic;

    // settings
    QueueRoutes m_routes;
    bool m_directMode = false;
    int m_timeoutSeconds = 0;
    int m_connectionCount = 0;
    int m_maxRetries = 0;
    int m_retryPauseSeconds = 0;
    bool m_directOnError = false;
    QString m_dnsServer;
    bool m_debugLogOn = false;
    bool m_useMxCache = true;
    QString m_heloDomain;
    int m_directPort = DirectDeliveryPort;
    QString m_sender;
    QString m_logSecret, m_logSecretReplacement;
    QStringList m_secrets;

    // run state
    QString m_debugFileName;
    qint32 m_testErrorNumber = 0;
    QString m_testErrorText;
    bool m_testDone = false;
    RecipientBlacklist m_blacklist;
    MxHostCache m_mxCache;
    double m_totalBytesSent = 0;
    SessionLog m_sessionLog;
    bool m_stopRequested = false;
    bool m_pauseRequested = false;
    qint64 m_lastStateChange = 0;
    qint64 m_lastTimerCheck = -1;
    bool m_configured = false;

    QList<std::function<void()>> m_outbox;
    bool m_dispatching = false;
    bool m_checkingTimeouts = false;
};
