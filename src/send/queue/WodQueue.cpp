#include "WodQueue.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <limits>

#include "CredentialMask.h"
#include "PartnerRelayAccounts.h"
#include "SecretMask.h"
#include "SmtpClient.h"
#include "SpecialFolders.h"
#include "ErrorTrap.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kEquals = QString(34, QChar('='));
const QString kStars = QString(35, QChar('*'));

QAtomicInt g_queueSerial;

QString nowText()
{
    return QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
}

QString padTo30(const QString& s)
{
    return s.left(30).leftJustified(30, QChar(' '));
}

// The folder for the program's logs: the user's data folder, never the program folder.
QString logFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share/velmora");
    return base + QStringLiteral("/logs");
}

// SetSmtpServer's options for the trace, each named as the queue has always named it.
QString optionsTraceText(const WodQueue::Options& o)
{
    return QStringList{vbwParamText("Timeout", o.timeout), vbwParamText("iConnections", o.connections),
        vbwParamText("Retries", o.retries), vbwParamText("RetryPause", o.retryPause),
        vbwParamText("DirectSendOnError", o.directSendOnError), vbwParamText("DNSServer", o.dnsServer),
        vbwParamText("LogErrors", o.logErrors), vbwParamText("UseCache", o.useCache),
        vbwParamText("LoginDomain", o.loginDomain)}
        .join(QStringLiteral(", "));
}

}  // namespace

WodQueue::WodQueue(QObject* parent)
    : QObject(parent)
    , m_sessionLog([this](const QString& text) { return MaskSecrets(text); })
{
    m_monotonic.start();
    m_clock = [this] { return m_monotonic.elapsed(); };

    // A name of its own for every queue, also for two made in the same second.
    const int serial = g_queueSerial.fetchAndAddRelaxed(1) + 1;
    m_debugFileName = logFolder() + QStringLiteral("/debug_")
        + QTime::currentTime().toString(QStringLiteral("hh_mm_ss"))
        + QStringLiteral("_%1_%2.txt").arg(QCoreApplication::applicationPid()).arg(serial);
    m_useMxCache = true;

    m_conns.resize(1);
    m_conns[0].client = std::make_unique<SmtpClient>();
    wire(0);
    m_test = std::make_unique<SmtpClient>();
    connect(m_test.get(), &SmtpClient::Connected, this, [this](const QString&) {
        m_testDone = true;
        Q_EMIT queueChanged();
    });
    connect(m_test.get(), &SmtpClient::Done, this, [this](int, const QString&) {
        m_testDone = true;
        Q_EMIT queueChanged();
    });
    connect(m_test.get(), &SmtpClient::Disconnected, this, [this](int code, const QString& text) {
        m_testDone = true;
        // A disconnection we asked for ourselves carries no error and overwrites nothing.
        if (code != 0) {
            m_testErrorNumber = code;
            m_testErrorText = text;
        }
        Q_EMIT queueChanged();
    });

    m_timer.setInterval(500);
    connect(&m_timer, &QTimer::timeout, this, &WodQueue::CheckTimeouts);
    m_timer.start();
    m_waitTick.setInterval(100);
    connect(&m_waitTick, &QTimer::timeout, this, [this] {
        if (m_waitDepth == 0)
            m_waitTick.stop();
        runWaitChecks();
    });
    connect(this, &WodQueue::queueChanged, this, &WodQueue::runWaitChecks, Qt::DirectConnection);
}

WodQueue::~WodQueue()
{
    m_timer.stop();
    // The clients go with their sockets; nothing of theirs may call back into a half-destroyed queue.
    for (Conn& c : m_conns) {
        if (c.client)
            c.client->disconnect(this);
    }
    if (m_test)
        m_test->disconnect(this);
}

// ---- configuration ---------------------------------------------------------------------------------

void WodQueue::controlsCreation(int maxIndex)
{
    maxIndex = std::clamp(maxIndex, 0, MaxConnections - 1);
    const size_t oldSize = m_conns.size();
    if (m_conns.size() < static_cast<size_t>(maxIndex + 1))
        m_conns.resize(maxIndex + 1);
    for (size_t i = oldSize; i < m_conns.size(); ++i) {
        m_conns[i].client = std::make_unique<SmtpClient>();
        wire(static_cast<int>(i));
    }
    for (Conn& c : m_conns) {
        std::unique_ptr<SmtpClient> client = std::move(c.client);
        c = Conn();
        c.client = std::move(client);
    }
}

void WodQueue::wire(int i)
{
    SmtpClient* c = m_conns[i].client.get();
    connect(c, &SmtpClient::StateChange, this, [this, i](int old) { onStateChange(i, old); });
    connect(c, &SmtpClient::Done, this, [this, i](int code, const QString& text) { onDone(i, code, text); });
    connect(c, &SmtpClient::Progress, this, [this, i](qint64 p, qint64 t) { onProgress(i, p, t); });
    connect(c, &SmtpClient::Connecting, this, [this, i](const QString& h, int p) { onConnecting(i, h, p); });
    connect(c, &SmtpClient::Connected, this, [this, i](const QString& caps) { onConnected(i, caps); });
    connect(c, &SmtpClient::Disconnected, this,
        [this, i](int code, const QString& t) { onDisconnected(i, code, t); });
}

int WodQueue::effectiveTimeoutMs() const
{
    return (m_timeoutSeconds > 0 ? m_timeoutSeconds : 60) * 1000;
}

int WodQueue::findLoginMethod(bool backup)
{
    // The methods in the order the queue has always tried them; the first one the server takes wins.
    // When none is taken, the error kept is the first that says more than "not offered": a server
    // that refused the credentials to one method and does not offer the next has refused the login.
    qint32 keptNumber = 0;
    QString keptText;
    for (const int code : {SmtpClient::AuthLogin, SmtpClient::AuthPlain, SmtpClient::AuthCramMd5}) {
        m_test->setAuthentication(code);
        m_testErrorNumber = 0;
        m_testErrorText.clear();
        if (TestConnection(backup))
            return code;
        if (keptNumber == 0
            || (keptNumber == SmtpClient::ErrAuthUnsupported
                && m_testErrorNumber != SmtpClient::ErrAuthUnsupported)) {
            keptNumber = m_testErrorNumber;
            keptText = m_testErrorText;
        }
        if (m_stopRequested)
            break;
    }
    m_testErrorNumber = keptNumber;
    m_testErrorText = keptText;
    return 0;
}

bool WodQueue::SetSmtpServer(const Route& relay, const std::optional<Route>& backup, const Options& options)
{
    VBW_PROC("WodQueue", "SetSmtpServer", relay.traceText(""), optionsTraceText(options),
        vbwParamText("BackSMTP", backup.has_value()), backup.value_or(Route()).traceText("Back"));
    // Compatibility mode changes nothing of the queue's own behaviour.
    controlsCreation(std::max(options.connections, 1) - 1);
    m_heloDomain = options.loginDomain;
    m_debugLogOn = options.logErrors;
    m_useMxCache = options.useCache;
    m_totalBytesSent = 0;

    m_routes.take(relay, backup);
    QueueRoutes::Used& r = m_routes.relay;
    QueueRoutes::Used& b = m_routes.backup;

    m_timeoutSeconds = std::max(options.timeout, 0);
    m_connectionCount = std::clamp(options.connections, 1, MaxConnections);
    m_maxRetries = std::max(options.retries, 0);
    m_retryPauseSeconds = std::max(options.retryPause, 0);
    m_directOnError = options.directSendOnError;
    m_mxCache.clear();

    m_dnsServer = options.dnsServer.trimmed();
    if (m_dnsServer.isEmpty())
        m_dnsServer = mod_DNS::GetDNSinfo();

    m_logSecret = PartnerRelayAccounts::logText();
    m_logSecretReplacement = PartnerRelayAccounts::logReplacement();
    collectSecrets();

    prepareTestConnection();
    m_directMode = r.route.host.isEmpty() && !r.route.authenticate;
    m_configured = true;

    // The relay's login method.
    bool result = true;
    if (r.route.authenticate) {
        m_test->setLogin(r.route.login);
        m_test->setPassword(r.route.password);
        if (r.methodKnown) {
            m_test->setAuthentication(r.authMethod);
        } else {
            const int code = findLoginMethod(false);
            result = code != 0;
            if (result)
                r.authMethod = code;
        }
    } else {
        r.authMethod = SmtpClient::AuthNone;
        r.route.login.clear();
        r.route.password.clear();
        m_test->setLogin(QString());
        m_test->setPassword(QString());
        m_test->setAuthentication(SmtpClient::AuthNone);
    }

    // The backup server's login method; it never changes the result.
    if (m_routes.backupEnabled && b.route.authenticate) {
        m_test->setHost(b.route.host);
        m_test->setLogin(b.route.login);
        m_test->setPassword(b.route.password);
        m_test->setSecurity(b.route.security());
        if (b.route.port > 0)
            m_test->setPort(b.route.port);
        if (b.methodKnown) {
            m_test->setAuthentication(b.authMethod);
        } else {
            const qint32 savedNumber = m_testErrorNumber;
            const QString savedText = m_testErrorText;
            m_testErrorNumber = 0;
            m_testErrorText.clear();
            const int code = findLoginMethod(true);
            if (code != 0) {
                b.authMethod = code;
            } else {
                b.authMethod = SmtpClient::AuthNone;
                const qint32 number = m_testErrorNumber;
                const QString text = MaskSecrets(m_testErrorText);
                post([this, number, text] { Q_EMIT BackupServerRefused(number, text); });
            }
            // The relay's outcome stays what the owner reads.
            if (!result || savedNumber != 0) {
                m_testErrorNumber = savedNumber;
                m_testErrorText = savedText;
            } else {
                m_testErrorNumber = 0;
                m_testErrorText.clear();
            }
        }
    } else {
        b.authMethod = SmtpClient::AuthNone;
        b.route.login.clear();
        b.route.password.clear();
    }
    return result;
}

void WodQueue::prepareTestConnection()
{
    m_test->setTimeout(m_timeoutSeconds);
    m_test->setHost(m_routes.relay.route.host);
    if (!m_dnsServer.isEmpty())
        m_test->setDnsServer(m_dnsServer);
    m_test->setHeloName(CorrectDomainName(m_test->heloName()));
    m_test->setSecurity(m_routes.relay.route.security());
    m_test->setPort(m_routes.relay.route.port);
}

bool WodQueue::TestConnection(bool testingBackSMTP)
{
    if (m_directMode && !testingBackSMTP)
        return true;
    m_testDone = false;
    const int started = m_test->connectToServer();
    if (started == 0) {
        // The client bounds every step by its own time-out; this bound only guards against a
        // client that never reports.
        waitFor([this] { return m_testDone || m_stopRequested; }, effectiveTimeoutMs() + 5000);
    }
    const bool result = started == 0 && m_test->lastError() == 0 && m_test->state() == SmtpClient::StateReady;
    if (m_testErrorNumber == 0) {
        m_testErrorNumber = m_test->lastError();
        m_testErrorText = m_test->errorText();
    }
    if (!result && m_testErrorNumber == 0) {
        m_testErrorNumber = SmtpClient::ErrTimeout;
        m_testErrorText = m_stopRequested ? QStringLiteral("The queue was stopped during the server test")
                                          : QStringLiteral("The server did not answer in time");
    }
    m_test->disconnectFromServer();
    addConnectionToLog();
    return result;
}

QString WodQueue::CorrectDomainName(const QString& DomainName) const
{
    VBW_PROC("WodQueue", "CorrectDomainName", VBW_ARG(DomainName));
    if (!m_heloDomain.isEmpty())
        return m_heloDomain;
    QString out;
    for (const QChar c : DomainName) {
        const QChar u = c.toUpper();
        if ((u >= QChar('A') && u <= QChar('Z')) || (u >= QChar('0') && u <= QChar('9')))
            out.append(c);
    }
    return out;
}

void WodQueue::SetBlacklists(const QString& Addresses, const QString& Domains)
{
    VBW_PROC("WodQueue", "SetBlacklists", VBW_ARG(Addresses), VBW_ARG(Domains));
    m_blacklist.setAddresses(Addresses);
    m_blacklist.setDomains(Domains);
}

SmtpClient* WodQueue::Connection(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_conns.size()))
        return nullptr;
    return m_conns[index].client.get();
}

QString WodQueue::EventLog(int index) const
{
    VBW_PROC("WodQueue", "EventLog", VBW_ARG(index));
    if (index < 0 || index >= static_cast<int>(m_conns.size()))
        return {};
    return m_conns[index].eventLog;
}

QString WodQueue::StateHistory(int index) const
{
    VBW_PROC("WodQueue", "StateHistory", VBW_ARG(index));
    if (index < 0 || index >= static_cast<int>(m_conns.size()))
        return {};
    return m_conns[index].stateHistory;
}

int WodQueue::MessagesInFlight() const
{
    int n = 0;
    for (const Conn& c : m_conns) {
        if (c.inUse && !c.finalReported && c.phase != Phase::Taken)
            ++n;
    }
    return n;
}

// ---- waiting ------------------------------------------------------------------------------------------

bool WodQueue::waitFor(const std::function<bool()>& condition, qint64 maxMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    const qint64 start = now();
    bool met = false, ended = false;
    auto check = [&] {
        if (ended)
            return;
        if (condition()) {
            met = true;
            ended = true;
            loop.quit();
        } else if (now() - start >= maxMs) {
            ended = true;
            loop.quit();
        }
    };
    // Woken by what the queue reports, and by a coarse tick for the clock-based conditions. The
    // conditions only read state, so they are checked right where the change is reported: a queued
    // check per report would post an event and wake the loop a dozen times per message. The
    // loop is told to end once (each quit wakes the event loop through its wake-up descriptor)
    // and ends once the handler that reported the change returns; the callers check again. The
    // tick is the queue's own, shared by nested waits, so no timer is made for every message;
    // the checks of the waits in progress, outermost first, are run by one standing connection
    // each (no connection made and cut for every message).
    m_waitChecks.push_back({&check, [](void* c) { (*static_cast<decltype(check)*>(c))(); }});
    // The tick runs on between waits (a queue short of connections waits for every message) and
    // stops itself on the first tick that finds no wait.
    ++m_waitDepth;
    {
        // Also when a handler's error leaves the loop: no check of a wait that has ended is run.
        const auto leave = qScopeGuard([this] {
            --m_waitDepth;
            m_waitChecks.pop_back();
        });
        if (!m_waitTick.isActive())
            m_waitTick.start();
        ++m_eventLoopTurns;
        loop.exec();
    }
    return met || condition();
}

void WodQueue::runWaitChecks()
{
    // A check only reads state and may end its loop; none adds or removes a wait.
    for (const WaitCheck& check : m_waitChecks)
        check.run(check.context);
}

// ---- sending ----------------------------------------------------------------------------------------

int WodQueue::GetAvailableCOM()
{
    GarbageCollection();
    int last = static_cast<int>(m_conns.size()) - 1;
    if (m_connectionCount > 0 && m_connectionCount - 1 < last)
        last = m_connectionCount - 1;
    for (int i = 0; i <= last; ++i) {
        Conn& c = m_conns[i];
        if (!c.inUse && isIdleState(c.client->state())) {
            c.inUse = true;
            c.phase = Phase::Taken;
            return i;
        }
    }
    return -1;
}

qint32 WodQueue::SendMessage(const QString& FileName, qint32 lIDmailing, qint32 lIDaddress,
    const QString& recipient, const QString& sender)
{
    VBW_PROC("WodQueue", "SendMessage", VBW_ARG(FileName), VBW_ARG(lIDmailing), VBW_ARG(lIDaddress),
        VBW_ARG(recipient), VBW_ARG(sender));
    return takeMessage([&FileName](SmtpClient& client) { return client.loadMessage(FileName); }, lIDmailing,
        lIDaddress, recipient, sender);
}

qint32 WodQueue::SendMessageData(const QByteArray& message, qint32 lIDmailing, qint32 lIDaddress,
    const QString& recipient, const QString& sender)
{
    VBW_PROC("WodQueue", "SendMessageData", VBW_ARG(message.size()), VBW_ARG(lIDmailing), VBW_ARG(lIDaddress),
        VBW_ARG(recipient), VBW_ARG(sender));
    return takeBytes(message, QByteArray(), false, lIDmailing, lIDaddress, recipient, sender);
}

qint32 WodQueue::SendStuffedMessageData(const QByteArray& stuffed, qint32 lIDmailing, qint32 lIDaddress,
    const QString& recipient, const QString& sender)
{
    VBW_PROC("WodQueue", "SendStuffedMessageData", VBW_ARG(stuffed.size()), VBW_ARG(lIDmailing),
        VBW_ARG(lIDaddress), VBW_ARG(recipient), VBW_ARG(sender));
    return takeBytes(stuffed, QByteArray(), true, lIDmailing, lIDaddress, recipient, sender);
}

qint32 WodQueue::SendStuffedMessageData(const QByteArray& stuffed, const QByteArray& tail, qint32 lIDmailing,
    qint32 lIDaddress, const QString& recipient, const QString& sender)
{
    VBW_PROC("WodQueue", "SendStuffedMessageData", VBW_ARG(stuffed.size() + tail.size()), VBW_ARG(lIDmailing),
        VBW_ARG(lIDaddress), VBW_ARG(recipient), VBW_ARG(sender));
    return takeBytes(stuffed, tail, true, lIDmailing, lIDaddress, recipient, sender);
}

qint32 WodQueue::takeBytes(const QByteArray& bytes, const QByteArray& tail, bool stuffed, qint32 lIDmailing,
    qint32 lIDaddress, const QString& recipient, const QString& sender)
{
    return takeMessage(
        [&bytes, &tail, stuffed](SmtpClient& client) {
            if (bytes.isEmpty())
                return false;
            if (stuffed)
                client.setStuffedMessageData(bytes, tail);
            else
                client.setMessageData(bytes);
            return true;
        },
        lIDmailing, lIDaddress, recipient, sender);
}

qint32 WodQueue::takeMessage(const std::function<bool(SmtpClient&)>& load, qint32 lIDmailing,
    qint32 lIDaddress, const QString& recipient, const QString& sender)
{
    if (m_stopRequested)
        return -1;
    // A pause holds every new message until Continue or StopSend.
    if (m_pauseRequested)
        waitFor([this] { return !m_pauseRequested || m_stopRequested; }, std::numeric_limits<qint64>::max());
    int index = GetAvailableCOM();
    while (index < 0 && !m_stopRequested) {
        // Every busy connection ends within its time-out, which the timer enforces.
        waitFor(
            [this] {
                if (m_stopRequested)
                    return true;
                for (const Conn& c : m_conns) {
                    if (!c.inUse && isIdleState(c.client->state()))
                        return true;
                }
                return false;
            },
            effectiveTimeoutMs() + 1000);
        ForceTimer();
        index = GetAvailableCOM();
    }
    if (m_stopRequested) {
        if (index >= 0)
            release(index);
        return -1;
    }

    Conn& c = m_conns[index];
    SmtpClient& client = *c.client;
    c.dataPhaseReached = false;
    c.okReported = false;
    c.finalReported = false;
    c.retriesDone = 0;
    c.failed = false;
    c.lastPosition = 0;
    c.mayHaveBeenDelivered = false;
    c.lastErrorNumber = 0;
    c.lastErrorText.clear();
    c.lastRefusalCode = 0;
    c.lastErrorRank = 0;
    c.idMailing = lIDmailing;
    c.idAddress = lIDaddress;
    c.recipient = recipient.trimmed();
    if (!load(client)) {
        release(index);
        return -2;
    }
    client.setRecipient(c.recipient);
    client.setSender(sender.isEmpty() ? m_sender : sender);

    // An address must have exactly one "@" outside quotes; anything else would let the domain
    // checked against the blacklist differ from the one the mail goes to.
    if (!MxHostCache::hasOneAt(c.recipient)) {
        release(index);
        return SmtpClient::ErrInvalidArgument;
    }
    {
        const int i = index;
        post([this, i] {
            float percent = 0;
            Q_EMIT Progress(i, percent);
        });
    }

    if (m_blacklist.isBlocked(c.recipient)) {
        c.failed = true;
        c.finalReported = true;
        const QString address = c.recipient;
        const qint32 idM = c.idMailing, idA = c.idAddress;
        const int i = index;
        post([this, i, address, idM, idA] {
            qint32 number = 0;
            QString text = QStringLiteral("Blacklisted");
            bool direct = m_conns[i].directMX;
            Q_EMIT Error(address, number, text, direct);
            Q_EMIT MessageFinished(address, idM, idA, OutcomeBlacklisted, 0, QStringLiteral("Blacklisted"));
        });
        release(index);
        return 0;
    }

    setUpForMessage(c);
    const int started = startAttempt(index);
    if (started != 0) {
        // Refused at once: the message was not handed over and no event follows for it.
        c.finalReported = true;
        release(index);
        return started;
    }
    return 0;
}

void WodQueue::setUpForMessage(Conn& c)
{
    SmtpClient& client = *c.client;
    client.clearLastReply();
    m_routes.loadRelay(client);
    // The queue's own check cuts a silent connection; the client's bound is the backstop.
    client.setTimeout(m_timeoutSeconds > 0 ? m_timeoutSeconds + 5 : 0);
    if (!m_dnsServer.isEmpty())
        client.setDnsServer(m_dnsServer);
    client.setHeloName(CorrectDomainName(client.heloName()));
    if (m_directMode)
        client.setHost(QString());
}

// One attempt of the loaded message. 0 when started (or held by the pause), else the client's error.
int WodQueue::startAttempt(int index)
{
    Conn& c = m_conns[index];
    SmtpClient& client = *c.client;
    if (m_stopRequested) {
        finish(index, OutcomeStopped, 0, QStringLiteral("The queue was stopped"));
        release(index);
        return 0;
    }
    if (m_pauseRequested) {
        c.phase = Phase::Held;
        return 0;
    }
    ++c.attempt;
    c.phase = Phase::Sending;
    c.lastPosition = 0;
    c.dataPhaseReached = false;
    c.dataAllWritten = false;
    c.failed = false;
    c.timedOut = false;
    c.attemptErrorNumber = 0;
    c.attemptErrorText.clear();
    c.attemptServer.clear();
    if (m_debugLogOn)
        eventLine(c, kCrLf + QStringLiteral(">>>>>>> ") + c.recipient + kCrLf + kCrLf);
    appendCapped(c.stateHistory, kCrLf + padTo30(c.recipient) + QChar(' '), ConnectionLogCap);
    c.directMX = false;

    // Direct delivery: no relay and no login. The recipient's mail exchanger on port 25, with
    // STARTTLS when the exchanger offers it; never the relay's port or security mode.
    if (client.host().isEmpty() && client.authentication() == SmtpClient::AuthNone) {
        c.directMX = true;
        const QString domain = GetEmailDomain(c.recipient);
        c.mxHost.clear();
        if (m_useMxCache)
            c.mxHost = GetCachedMX(domain);
        // The cached exchanger at the addresses the DNS server gave for it, never resolved anew.
        client.setHostAddresses(c.mxHost.isEmpty() ? QStringList() : m_mxCache.addresses(domain));
        if (!c.mxHost.isEmpty())
            client.setHost(c.mxHost);
        client.setPort(m_directPort);
        client.setSecurity(SmtpClient::SecurityStartTlsIfOffered);
    }
    c.lastActivity = now();
    c.errorReported = false;
    const int rc = client.send();
    if (rc != 0) {
        c.phase = Phase::Taken;
        return rc;
    }
    return 0;
}

void WodQueue::doSend(int index)
{
    Conn& c = m_conns[index];
    const int rc = startAttempt(index);
    if (rc == 0)
        return;
    // A retry that cannot even start fails like any other attempt.
    noteAttemptError(c, rc, c.client->errorText());
    c.failed = true;
    SendErrorToOwner(index, rc, c.client->errorText(), QStringLiteral("DoSend"), c.client->state());
    decide(index);
}

void WodQueue::noteAttemptError(Conn& c, qint32 number, const QString& text)
{
    if (c.attemptErrorNumber == 0 && number != 0) {
        c.attemptErrorNumber = number;
        c.attemptErrorText = text;
    }
}

// ---- connection events ---------------------------------------------------------------------------------

void WodQueue::onStateChange(int i, int oldState)
{
    Conn& c = m_conns[i];
    SmtpClient& client = *c.client;
    const int state = client.state();
    if (m_debugLogOn) {
        eventLine(c,
            nowText() + QChar(' ') + QString::number(state) + QChar('<') + QString::number(oldState)
                + QChar(' ') + GetNewTranscript(i) + kCrLf);
    }
    const qint64 t = now();
    m_lastStateChange = t;
    // "<old>><new> ", written without a string of its own: the trail grows at every change.
    char16_t step[32];
    qsizetype n = 0;
    const auto put = [&step, &n](int v) {
        if (v < 0 || v >= 100) {
            for (const QChar d : QString::number(v))
                step[n++] = d.unicode();
            return;
        }
        if (v >= 10)
            step[n++] = char16_t(u'0' + v / 10);
        step[n++] = char16_t(u'0' + v % 10);
    };
    put(oldState);
    step[n++] = u'>';
    put(state);
    step[n++] = u' ';
    appendCapped(c.stateHistory, QStringView(step, n), ConnectionLogCap);
    // A wait is only ever for a connection that has closed (or for what the owner's events and
    // the queue's own calls report themselves): the steps of a session in between wake no one.
    const bool closed = isIdleState(state);
    if (c.phase != Phase::Sending) {
        if (closed)
            Q_EMIT queueChanged();
        return;
    }
    c.lastActivity = t;
    switch (state) {
    case SmtpClient::StateSendingData:
        c.dataPhaseReached = true;
        break;
    case SmtpClient::StateReady:
        if (oldState == SmtpClient::StateSendingData && client.lastError() == 0)
            segnalaOK(i);
        else if (oldState != SmtpClient::StateSendingData && client.lastError() != 0)
            c.failed = true;
        break;
    case SmtpClient::StateDisconnected:
    case SmtpClient::StateEnded:
        attemptEnded(i, oldState);
        break;
    default:
        break;
    }
    if (closed)
        Q_EMIT queueChanged();
}

void WodQueue::attemptEnded(int i, int oldState)
{
    Conn& c = m_conns[i];
    SmtpClient& client = *c.client;
    const int state = client.state();
    // Sent means the server's 2xx to the end of the data, nothing less.
    c.failed = c.failed || client.lastError() != 0 || !c.okReported;
    if (!c.okReported && c.dataPhaseReached && c.dataAllWritten
        && client.lastError() != SmtpClient::ErrMessageRefused) {
        // The data went out and no answer came: the server may have taken it.
        c.mayHaveBeenDelivered = true;
    }
    if (!c.dataPhaseReached && client.lastError() == 0 && !c.timedOut && !m_stopRequested && oldState >= 3
        && oldState != SmtpClient::StateEnded) {
        noteAttemptError(c, -1, QStringLiteral("Disconnected from server"));
        SendErrorToOwner(i, -1, QStringLiteral("Disconnected from server"),
            QStringLiteral("SmtpCOM_StateChange (OldState:%1)").arg(oldState), state);
    }
    if (state == SmtpClient::StateEnded)
        client.disconnectFromServer();
    c.phase = Phase::Taken;
    decide(i);
}

void WodQueue::onDone(int i, int code, const QString& text)
{
    Conn& c = m_conns[i];
    if (m_debugLogOn)
        eventLine(
            c, nowText() + QStringLiteral(" Done: ") + QString::number(code) + QChar(' ') + text + kCrLf);
    if (c.phase != Phase::Sending || code == 0)
        return;
    noteAttemptError(c, code, text);
    const int state = c.client->state();
    if ((state == SmtpClient::StateResolving && code == SmtpClient::ErrDnsFailed)
        || (state == SmtpClient::StateReady && code == SmtpClient::ErrMessageRefused)) {
        // The attempt is over: close first, so that no connection hangs on while the owner's handler
        // runs (it may wait for every connection); the state change hands the attempt on, and the
        // error goes out with it.
        const quint64 attempt = c.attempt;
        c.failed = true;
        c.client->disconnectFromServer();
        if (c.attempt == attempt && c.phase == Phase::Sending) {
            c.failed = true;
            SendErrorToOwner(i, code, text, QStringLiteral("SmtpCOM_Done"), state);
        }
    }
}

void WodQueue::onProgress(int i, qint64 position, qint64 total)
{
    Conn& c = m_conns[i];
    if (c.phase != Phase::Sending)
        return;
    c.lastActivity = now();
    if (total > 0 && position >= total)
        c.dataAllWritten = true;
    float percent = total > 0 ? float(std::round(double(position) / double(total) * 10000.0) / 100.0) : 0.0f;
    const qint64 increase = position - c.lastPosition;
    c.lastPosition = position;
    m_totalBytesSent += double(increase);
    const double totalBytes = m_totalBytesSent;
    post([this, i, percent, totalBytes]() mutable {
        Q_EMIT Progress(i, percent);
        Q_EMIT bytesSent(totalBytes);
    });
}

void WodQueue::onConnecting(int i, const QString& host, int port)
{
    // An IPv6 address keeps its colons apart from the port's.
    m_conns[i].attemptServer = (host.contains(QChar(':')) ? QChar('[') + host + QChar(']') : host)
        + QChar(':') + QString::number(port);
    if (m_debugLogOn)
        eventLine(m_conns[i], nowText() + QStringLiteral(" Connecting to ") + host + kCrLf);
}

void WodQueue::onConnected(int i, const QString& caps)
{
    if (m_debugLogOn)
        eventLine(m_conns[i], nowText() + QStringLiteral(" Connected ") + caps + kCrLf);
}

void WodQueue::onDisconnected(int i, int code, const QString& text)
{
    if (m_debugLogOn)
        eventLine(m_conns[i],
            nowText() + QStringLiteral(" Disconnected: ") + QString::number(code) + QChar(' ') + text
                + kCrLf);
}

// ---- decisions after an attempt ---------------------------------------------------------------------

void WodQueue::decide(int i)
{
    Conn& c = m_conns[i];
    SmtpClient& client = *c.client;
    AddToLog(i);
    if (c.okReported || c.finalReported) {
        release(i);
        return;
    }
    const qint32 number = client.lastError() != 0 ? client.lastError() : c.attemptErrorNumber;
    const QString text = client.lastError() != 0 ? client.errorText() : c.attemptErrorText;
    if (number != 0 && !m_stopRequested)
        SendErrorToOwner(i, number, text, QStringLiteral("Disconnect"), client.state());
    // A later route's failure (the direct retry finding no exchanger, say) never hides an
    // earlier route's refusal of the message: the outcome keeps the most telling answer.
    const int refusalCode = number == SmtpClient::ErrMessageRefused ? client.refusalCode() : 0;
    const int rank = refusalCode >= 500 && refusalCode <= 599 ? 3
        : refusalCode >= 400 && refusalCode <= 499            ? 2
        : number != 0                                         ? 1
                                                              : 0;
    if (number != 0 && rank >= c.lastErrorRank) {
        c.lastErrorRank = rank;
        c.lastRefusalCode = refusalCode;
        c.lastErrorNumber = number;
        c.lastErrorText = text;
    } else if (c.lastErrorNumber == 0) {
        c.lastErrorNumber = -1;
        c.lastErrorText = QStringLiteral("Disconnected from server");
    }

    if (c.mayHaveBeenDelivered) {
        // The whole message went out and the server's answer to its end never came: it may have
        // taken the message. Another attempt, on this route or another, could deliver it a
        // second time; it ends here, and the user decides whether it is sent again.
        finishUnanswered(i, number, text);
        release(i);
        return;
    }
    if (m_stopRequested) {
        finish(i, OutcomeStopped, 0, QStringLiteral("The queue was stopped"));
        release(i);
        return;
    }

    if (c.retriesDone < m_maxRetries) {
        // Same route, after the pause; the timer's check starts it.
        ++c.retriesDone;
        c.failed = false;
        c.phase = Phase::RetryWait;
        c.retryDue = now() + qint64(m_retryPauseSeconds) * 1000;
        if (m_directMode)
            client.setHost(QString());
        return;
    }
    if (c.retriesDone == m_maxRetries && m_directOnError && !m_directMode) {
        // The relay failed: the recipient's mail exchanger, at once.
        ++c.retriesDone;
        c.failed = false;
        client.setHost(QString());
        client.setHostAddresses({});
        client.setLogin(QString());
        client.setPassword(QString());
        client.setAuthentication(SmtpClient::AuthNone);
        retryAtOnce(i);
        return;
    }
    if (c.retriesDone == m_maxRetries && m_routes.backupEnabled && m_directMode) {
        ++c.retriesDone;
        c.failed = false;
        m_routes.loadBackup(client);
        retryAtOnce(i);
        return;
    }
    finish(i, c.mayHaveBeenDelivered ? OutcomeUnknown : OutcomeFailed, c.lastErrorNumber, c.lastErrorText);
    release(i);
}

void WodQueue::retryAtOnce(int i)
{
    // On the next turn of the event loop, unless the attempt has moved on by then.
    Conn& c = m_conns[i];
    c.phase = Phase::RetryWait;
    c.retryDue = now();
    QTimer::singleShot(0, this, [this, i, a = c.attempt] {
        if (m_conns[i].phase == Phase::RetryWait && m_conns[i].attempt == a)
            doSend(i);
    });
}

void WodQueue::finish(int i, Outcome outcome, qint32 number, const QString& text)
{
    Conn& c = m_conns[i];
    if (c.finalReported)
        return;
    c.finalReported = true;
    const QString address = c.recipient;
    const qint32 idM = c.idMailing, idA = c.idAddress;
    const int code = outcome == OutcomeFailed ? c.lastRefusalCode : 0;
    post([this, address, idM, idA, outcome, number, text = MaskSecrets(text), code] {
        Q_EMIT MessageFinished(address, idM, idA, outcome, number, text, code);
    });
}

void WodQueue::finishUnanswered(int i, qint32 number, const QString& text)
{
    const Conn& c = m_conns[i];
    const QString server = c.attemptServer.isEmpty() ? c.client->host() : c.attemptServer;
    // The backup server is the one route of direct delivery that is no exchanger.
    const QString role = c.directMX ? QStringLiteral("the recipient's mail exchanger")
        : m_directMode              ? QStringLiteral("the backup server")
                                    : QStringLiteral("the relay");
    const qint32 n = number != 0 ? number : -1;
    const QString what = number != 0 && !text.trimmed().isEmpty()
        ? text.trimmed()
        : QStringLiteral("Disconnected from server");
    finish(i, OutcomeUnknown, n,
        QStringLiteral("%1 %2 took the whole message and no answer to its end came (%3)")
            .arg(role, server, what));
}

void WodQueue::release(int i)
{
    Conn& c = m_conns[i];
    c.inUse = false;
    c.phase = Phase::Idle;
    Q_EMIT queueChanged();
}

void WodQueue::SendErrorToOwner(int i, qint32 number, const QString& text, const QString& source, int state)
{
    Conn& c = m_conns[i];
    const QString hiddenLine = QStringLiteral("!!![HIDDEN ERROR FROM %1 (STATE: %2)]%3 %4")
                                   .arg(source)
                                   .arg(state)
                                   .arg(number)
                                   .arg(text)
        + kCrLf;
    // One Error per attempt, none once the message has its outcome, none for a busy or closed client.
    if (c.errorReported || c.okReported || c.finalReported || number == SmtpClient::ErrBusy
        || number == SmtpClient::ErrNotConnected || m_stopRequested) {
        if (m_debugLogOn)
            eventLine(c, hiddenLine);
        return;
    }
    c.errorReported = true;
    const QString address = c.recipient;
    const quint64 attempt = c.attempt;
    const QString shown = MaskSecrets(text);
    post([this, i, address, number, text = shown, source, state, attempt] {
        qint32 n = number;
        QString t = text;
        Conn& conn = m_conns[i];
        bool direct = conn.directMX;
        Q_EMIT Error(address, n, t, direct);
        // What the handler left in DirectSend counts for the rest of this attempt.
        if (conn.attempt == attempt)
            conn.directMX = direct;
        if (m_debugLogOn)
            eventLine(conn,
                QStringLiteral("!!![ERROR FROM %1 (STATE: %2)]%3 %4").arg(source).arg(state).arg(n).arg(t)
                    + kCrLf);
    });
}

void WodQueue::segnalaOK(int i)
{
    Conn& c = m_conns[i];
    if (c.okReported || c.finalReported)
        return;
    c.okReported = true;
    c.finalReported = true;
    const QString address = c.recipient;
    const qint32 idM = c.idMailing, idA = c.idAddress;
    const quint64 attempt = c.attempt;
    const QString host = c.client->host();
    const QString reached = c.client->currentAddress();
    post([this, i, address, idM, idA, attempt, host, reached] {
        Q_EMIT EmailOK(address, idM, idA);
        Q_EMIT MessageFinished(address, idM, idA, OutcomeSent, 0, QString());
        Conn& conn = m_conns[i];
        // Remember the exchanger that took a direct delivery, unless the owner said otherwise.
        if (conn.attempt == attempt && conn.directMX)
            AddHostToCache(
                host, GetEmailDomain(address), reached.isEmpty() ? QStringList() : QStringList{reached});
    });
}

// ---- the mail-exchanger cache -----------------------------------------------------------------------

QString WodQueue::GetEmailDomain(const QString& strEmail)
{
    return MxHostCache::emailDomain(strEmail);
}

void WodQueue::AddHostToCache(
    const QString& sMXHost, const QString& sEmailDomain, const QStringList& addresses)
{
    m_mxCache.add(sMXHost, sEmailDomain, addresses);
}

QString WodQueue::GetCachedMX(const QString& sEmailDomain) const
{
    return m_mxCache.host(sEmailDomain);
}

// ---- collection and run control ---------------------------------------------------------------------

void WodQueue::GarbageCollection()
{
    for (int i = 0; i < static_cast<int>(m_conns.size()); ++i) {
        Conn& c = m_conns[i];
        const int state = c.client->state();
        if (state == SmtpClient::StateEnded)
            c.client->disconnectFromServer();
        if (!isIdleState(c.client->state()))
            continue;
        AddToLog(i);
        // A message counts as sent only on the server's answer, never by the absence of an error;
        // here only connections whose outcome is settled are given back.
        if (c.inUse && c.phase == Phase::Taken && c.finalReported)
            release(i);
    }
}

bool WodQueue::AllDone()
{
    VBW_PROC("WodQueue", "AllDone");
    ForceTimer();
    GarbageCollection();
    auto done = [this] {
        for (const Conn& c : m_conns) {
            if (!isIdleState(c.client->state()) || (c.inUse && !c.finalReported))
                return false;
        }
        return m_outbox.isEmpty() || m_dispatching;
    };
    if (done())
        return true;
    // Wait a little for the next change, so that an owner looping on AllDone does not spin.
    waitFor(done, 200);
    return done();
}

void WodQueue::WaitForEvents()
{
    VBW_PROC("WodQueue", "WaitForEvents");
    m_lastStateChange = now();
    const qint64 start = now();
    const qint64 bound = 2000 + effectiveTimeoutMs() + 5000;
    waitFor(
        [this, start, bound] {
            if (now() - start >= bound)
                return true;
            for (const Conn& c : m_conns) {
                if (c.client->state() != SmtpClient::StateDisconnected)
                    return false;
            }
            return now() - m_lastStateChange >= 2000;
        },
        bound);
}

void WodQueue::StopSend()
{
    VBW_PROC("WodQueue", "StopSend");
    m_stopRequested = true;
    for (int i = 0; i < static_cast<int>(m_conns.size()); ++i) {
        Conn& c = m_conns[i];
        if (c.client->state() != SmtpClient::StateDisconnected) {
            c.client->disconnectFromServer();
            AddToLog(i);
        }
        // Messages waiting for a retry or for the end of a pause are not sent.
        if (c.inUse && (c.phase == Phase::RetryWait || c.phase == Phase::Held)) {
            if (c.mayHaveBeenDelivered)
                finish(i, OutcomeUnknown, c.lastErrorNumber, c.lastErrorText);
            else
                finish(i, OutcomeStopped, 0, QStringLiteral("The queue was stopped"));
            release(i);
        }
    }
    if (m_test->state() != SmtpClient::StateDisconnected)
        m_test->disconnectFromServer();
    m_pauseRequested = false;
    Q_EMIT queueChanged();
}

void WodQueue::Continue()
{
    VBW_PROC("WodQueue", "Continue");
    m_pauseRequested = false;
    for (int i = 0; i < static_cast<int>(m_conns.size()); ++i) {
        if (m_conns[i].inUse && m_conns[i].phase == Phase::Held) {
            QTimer::singleShot(0, this, [this, i] {
                if (m_conns[i].phase == Phase::Held)
                    doSend(i);
            });
        }
    }
    Q_EMIT queueChanged();
}

void WodQueue::CheckTimeouts()
{
    VBW_PROC("WodQueue", "CheckTimeouts");
    if (m_checkingTimeouts)
        return;
    m_checkingTimeouts = true;
    const qint64 t = now();
    for (int i = 0; i < static_cast<int>(m_conns.size()); ++i) {
        Conn& c = m_conns[i];
        const int state = c.client->state();
        if (isIdleState(state)) {
            if (c.inUse && c.phase == Phase::RetryWait && t >= c.retryDue) {
                if (m_stopRequested) {
                    finish(i, OutcomeStopped, 0, QStringLiteral("The queue was stopped"));
                    release(i);
                } else {
                    doSend(i);
                }
            }
            continue;
        }
        if (c.phase == Phase::Sending
            && t - c.lastActivity > qint64(m_timeoutSeconds > 0 ? m_timeoutSeconds : 60) * 1000) {
            c.failed = true;
            c.timedOut = true;
            const QString text = QStringLiteral("No answer within %1 seconds (%2)")
                                     .arg(m_timeoutSeconds > 0 ? m_timeoutSeconds : 60)
                                     .arg(c.client->stateText());
            noteAttemptError(c, SmtpClient::ErrTimeout, text);
            appendCapped(
                c.eventLog, QStringLiteral("TIMEOUT ") + QString::number(state) + kCrLf, ConnectionLogCap);
            c.client->disconnectFromServer();
        }
    }
    m_checkingTimeouts = false;
}

void WodQueue::ForceTimer()
{
    VBW_PROC("WodQueue", "ForceTimer");
    const qint64 t = now();
    if (m_lastTimerCheck < 0) {
        m_lastTimerCheck = t;
        return;
    }
    if (t - m_lastTimerCheck >= 1000) {
        CheckTimeouts();
        m_lastTimerCheck = t;
    }
}

// ---- owner events -----------------------------------------------------------------------------------

void WodQueue::post(std::function<void()> event)
{
    m_outbox.append(std::move(event));
    if (!m_dispatching)
        flush();
}

void WodQueue::flush()
{
    m_dispatching = true;
    while (!m_outbox.isEmpty()) {
        const std::function<void()> event = m_outbox.takeFirst();
        event();
    }
    m_dispatching = false;
    Q_EMIT queueChanged();
}

// ---- session log ------------------------------------------------------------------------------------

QString WodQueue::MaskSecrets(const QString& text) const
{
    return SecretMask::apply(
        CredentialMask::replaceSecret(text, m_logSecret, m_logSecretReplacement), m_secrets);
}

void WodQueue::collectSecrets()
{
    m_secrets = m_routes.secretForms();
    // The trace masks them too, wherever they stand in a traced value.
    for (const QString& secret : std::as_const(m_secrets))
        VBWPROTECTOR::registerSecret(secret);
}

void WodQueue::appendCapped(QString& log, QStringView text, qsizetype cap)
{
    log += text;
    if (log.size() > cap) {
        // Keep the latest part: the end of a long run is what a reader looks for.
        const qsizetype cut = log.size() - cap / 2;
        const qsizetype lineStart = log.indexOf(kCrLf, cut);
        log.remove(0, lineStart < 0 ? cut : lineStart);
        log.prepend(QStringLiteral("(earlier lines left out)"));
    }
}

QString WodQueue::maskedTranscript(const SmtpClient& client) const
{
    return MaskSecrets(CredentialMask::apply(client.transcript()));
}

void WodQueue::AddToLog(int index)
{
    if (index < 0 || index >= static_cast<int>(m_conns.size()))
        return;
    if (appendTranscript(*m_conns[index].client, index))
        m_conns[index].transcriptSeen.clear();
}

void WodQueue::addConnectionToLog()
{
    appendTranscript(*m_test, 0);
}

bool WodQueue::appendTranscript(SmtpClient& client, int number)
{
    // Every line of the session marked with its connection's number, then the transcript emptied.
    const QString t = maskedTranscript(client);
    if (t.isEmpty())
        return false;
    // In one pass into one buffer: a session's transcript is written for every message.
    const QString marker = QStringLiteral("[#") + QString::number(number) + QStringLiteral("] ");
    // Line ends are found by their LF, the fast search for one character, and taken with the CR
    // before it: the same CR LF pairs, left to right, that a search for "\r\n" finds.
    const QStringView text(t);
    const auto nextLineEnd = [&text](qsizetype from) {
        for (qsizetype lf = text.indexOf(QChar('\n'), from + 1); lf >= 0;
             lf = text.indexOf(QChar('\n'), lf + 1)) {
            if (text[lf - 1] == QChar('\r'))
                return lf - 1;
        }
        return qsizetype(-1);
    };
    QString marked;
    marked.reserve(t.size() + t.size() / 4 + marker.size());
    if (!text.startsWith(marker))
        marked += marker;
    qsizetype from = 0;
    for (qsizetype at = nextLineEnd(0); at >= 0; at = nextLineEnd(from)) {
        marked += text.sliced(from, at + 2 - from);
        marked += marker;
        from = at + 2;
    }
    marked += text.sliced(from);
    if (marked.endsWith(marker))
        marked.chop(marker.size());
    m_sessionLog.append(marked);
    client.setTranscript(QString());
    return true;
}

void WodQueue::ClearLog()
{
    VBW_PROC("WodQueue", "ClearLog");
    m_sessionLog.clear();
}

QString WodQueue::GetLog() const
{
    VBW_PROC("WodQueue", "GetLog");
    return m_sessionLog.text();
}

void WodQueue::LogWrite(const QString& FileName, bool Append) const
{
    VBW_PROC("WodQueue", "LogWrite", VBW_ARG(FileName), VBW_ARG(Append));
    m_sessionLog.write(FileName, Append);
}

QString WodQueue::GetNewTranscript(int Index)
{
    VBW_PROC("WodQueue", "GetNewTranscript", VBW_ARG(Index));
    if (Index < 0 || Index >= static_cast<int>(m_conns.size()))
        return {};
    Conn& c = m_conns[Index];
    QString t = maskedTranscript(*c.client);
    const QString& seen = c.transcriptSeen;
    if (!seen.isEmpty() && t.startsWith(seen))
        t.remove(0, seen.size());
    c.transcriptSeen = maskedTranscript(*c.client);
    return t;
}

QString WodQueue::AllTranscript() const
{
    VBW_PROC("WodQueue", "AllTranscript");
    QString out;
    const int n = std::min<int>(m_connectionCount, static_cast<int>(m_conns.size()));
    for (int i = 0; i < n; ++i) {
        const Conn& c = m_conns[i];
        out += QStringLiteral("[") + QString::number(i) + QStringLiteral("]") + kStars + kCrLf;
        out += c.stateHistory + kCrLf;
        out += c.eventLog + kCrLf;
        out += kStars + kCrLf;
    }
    return out;
}

void WodQueue::eventLine(Conn& c, const QString& line)
{
    appendCapped(c.eventLog, MaskSecrets(CredentialMask::apply(line)), ConnectionLogCap);
}

// ---- debug file -------------------------------------------------------------------------------------

QString WodQueue::DebugSnapshot(bool Flag) const
{
    VBW_PROC("WodQueue", "DebugSnapshot", VBW_ARG(Flag));
    QString out = (Flag ? QStringLiteral("USERABORTED") : QString()) + kEquals + kCrLf;
    for (int i = 0; i < static_cast<int>(m_conns.size()); ++i) {
        const SmtpClient& client = *m_conns[i].client;
        out += QStringLiteral("[%1-%2-%3-%4-%5-%6]")
                   .arg(i)
                   .arg(client.recipient())
                   .arg(client.state())
                   .arg(client.lastReply().section(kCrLf, -1))
                   .arg(client.lastError())
                   .arg(client.errorText())
            + kCrLf;
        out += maskedTranscript(client);
    }
    out += kEquals;
    // The reply and error texts of the clients may quote a credential too.
    return MaskSecrets(out);
}

void WodQueue::debugLog(const QString& s) const
{
    if (!m_debugLogOn || s.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_debugFileName).absolutePath());
    QFile f(m_debugFileName);
    const bool existed = f.exists();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    if (!existed)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString record = QStringLiteral("[LOG TIME: ")
        + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("]") + kCrLf
        + MaskSecrets(s) + kCrLf;
    f.write(record.toUtf8());
}

void WodQueue::TakeSnapshot()
{
    VBW_PROC("WodQueue", "TakeSnapshot");
    if (m_debugLogOn)
        debugLog(DebugSnapshot(false));
}

void WodQueue::TakeSnapshot2()
{
    VBW_PROC("WodQueue", "TakeSnapshot2");
    if (m_debugLogOn)
        debugLog(DebugSnapshot(true));
}

void WodQueue::FinalSnapshot()
{
    VBW_PROC("WodQueue", "FinalSnapshot");
    if (!m_debugLogOn)
        return;
    debugLog(AllTranscript());
    debugLog(QStringLiteral("DNS: ") + m_conns[0].client->dnsServer());
}
