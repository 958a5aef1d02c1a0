#include "Pop3Client.h"

#include <QAbstractEventDispatcher>
#include <QDateTime>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSslSocket>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <utility>

#include "MailSession.h"

namespace {

using MailSession::hasLineBreakOrNul;

// A status line is short (RFC 1939 allows 512 octets).
constexpr qsizetype kMaxStatusLine = MailSession::kMaxLine;
constexpr qint64 kReadChunk = 256 * 1024;

// "+OK" or "-ERR", alone or followed by a blank.
int statusOf(const QByteArray& line)
{
    if (line.startsWith("+OK") && (line.size() == 3 || line[3] == ' ' || line[3] == '\t'))
        return 1;
    if (line.startsWith("-ERR") && (line.size() == 4 || line[4] == ' ' || line[4] == '\t'))
        return -1;
    return 0;
}

// "VERB n", or "VERB n m", made in one allocation.
QByteArray numberedLine(QByteArrayView verb, qint64 n, int m = -1)
{
    char digits[48];
    char* end = std::to_chars(digits, digits + 24, n).ptr;
    if (m >= 0) {
        *end++ = ' ';
        end = std::to_chars(end, digits + sizeof digits, m).ptr;
    }
    QByteArray line;
    line.reserve(verb.size() + (end - digits));
    line.append(verb).append(digits, end - digits);
    return line;
}

// Lines of a multi-line answer (after unstuffing), without their line ends.
QList<QByteArray> answerLines(const QByteArray& body)
{
    QList<QByteArray> lines;
    qsizetype pos = 0;
    while (pos < body.size()) {
        qsizetype nl = body.indexOf('\n', pos);
        if (nl < 0)
            nl = body.size();
        qsizetype end = nl;
        if (end > pos && body[end - 1] == '\r')
            --end;
        lines.append(body.mid(pos, end - pos));
        pos = nl + 1;
    }
    return lines;
}

}  // namespace

const QList<Pop3Client::FailureEntry>& Pop3Client::failureTable()
{
    // Library codes 3, 4, 5, 6, 8 and 213 are the failures the mailbox windows have texts for
    // (host not found, connection failed, login refused, time-out, TLS, protocol); the others
    // are shown with their description.
    static const QList<FailureEntry> table = {
        {Failure::None, 0, 0, ""},
        {Failure::InvalidArgument, 30001, 1, "The mailbox settings are not valid"},
        {Failure::Busy, 30007, 2, "The mailbox session is already open"},
        {Failure::NotConnected, 30009, 10, "No mailbox session is open"},
        {Failure::HostNotFound, 11001, 3, "The mail server could not be found"},
        {Failure::ConnectionRefused, 10061, 4, "The mail server refused the connection"},
        {Failure::ConnectFailed, 10050, 4, "The mail server could not be reached"},
        {Failure::Timeout, 10060, 6, "The mail server did not answer in time"},
        {Failure::TlsFailed, 30002, 8, "The secure connection to the mail server failed"},
        {Failure::StlsUnavailable, 30003, 8, "The mail server does not offer a secure connection (STLS)"},
        {Failure::LoginRefused, 30004, 5, "The mail server refused the login"},
        {Failure::CommandRefused, 30005, 9, "The mail server refused the command"},
        {Failure::ProtocolError, 30006, 213, "The mail server's answer is not POP3"},
        {Failure::AnswerTooLarge, 30008, 213, "The mail server's answer is too large"},
        {Failure::ConnectionLost, 10054, 7, "The mail server closed the connection"},
        {Failure::Aborted, 30010, 11, "The mailbox session was stopped"},
    };
    return table;
}

const Pop3Client::FailureEntry& Pop3Client::entryFor(Failure failure)
{
    const auto& table = failureTable();
    for (const FailureEntry& e : table) {
        if (e.failure == failure)
            return e;
    }
    return table.first();
}

Pop3Client::Pop3Client(QObject* parent)
    : QObject(parent)
    , m_deadline([this] { onTimer(); })
{
}

Pop3Client::~Pop3Client()
{
    ++m_generation;
    QList<QPointer<QTcpSocket>> sockets = m_retired;
    sockets.append(m_socket);
    for (const QPointer<QTcpSocket>& s : sockets) {
        if (!s)
            continue;
        s->disconnect(this);
        s->abort();
        if (m_handlerDepth > 0) {
            // Destroyed from inside a handler of its own socket: the socket's code is still below.
            s->setParent(nullptr);
            s->deleteLater();
        } else {
            delete s.data();
        }
    }
}

Pop3Client::HandlerScope::~HandlerScope()
{
    if (!self)
        return;
    if (--client->m_handlerDepth > 0)
        return;
    // The outermost handler is returning: no socket code of ours is below any more, so the
    // sockets retired meanwhile can go once the event loop has them.
    const QList<QPointer<QTcpSocket>> retired = std::move(client->m_retired);
    client->m_retired.clear();
    for (const QPointer<QTcpSocket>& s : retired) {
        if (s)
            s->deleteLater();
    }
}

void Pop3Client::retireSocket(QTcpSocket* s)
{
    if (!s)
        return;
    if (m_handlerDepth > 0) {
        if (!m_retired.contains(s))
            m_retired.append(s);
        return;
    }
    s->deleteLater();
}

int Pop3Client::effectiveTimeout() const
{
    return (m_timeoutSeconds >= 1 && m_timeoutSeconds <= 600) ? m_timeoutSeconds : 60;
}

int Pop3Client::effectivePort() const
{
    if (m_port > 0 && m_port <= 65535)
        return m_port;
    return m_security == SecurityImplicit ? 995 : 110;
}

int Pop3Client::lastError() const
{
    return entryFor(m_failure).controlCode;
}

int Pop3Client::errorCode() const
{
    return entryFor(m_failure).libraryCode;
}

void Pop3Client::clearError()
{
    m_failure = Failure::None;
    m_errorText.clear();
    m_serverResponse.clear();
    m_serverLinePending = false;
}

void Pop3Client::setFailure(Failure f, const QString& detail, const QByteArray& serverLine)
{
    m_failure = f;
    const QString base = QString::fromLatin1(entryFor(f).text);
    m_errorText = detail.isEmpty() ? base : base + QStringLiteral(": ") + logText(detail);
    m_serverResponse = logText(QString::fromUtf8(serverLine));
    m_serverLinePending = false;
}

void Pop3Client::settleServerResponse() const
{
    if (!m_serverLinePending)
        return;
    m_serverResponse = logText(QString::fromUtf8(m_serverLine));
    m_serverLinePending = false;
}

QString Pop3Client::serverResponse() const
{
    settleServerResponse();
    return m_serverResponse;
}

// ---- log ------------------------------------------------------------------------------------------

void Pop3Client::setLogFile(const QString& path)
{
    if (path == m_logPath)
        return;
    m_log.close();
    m_logPath = path;
}

void Pop3Client::setLogging(bool on)
{
    m_logging = on;
    if (!on)
        m_log.close();
}

QString Pop3Client::logText(const QString& text) const
{
    return MailSession::logText(text, m_user, m_password, passwordMask());
}

void Pop3Client::log(const char* direction, const QByteArray& text)
{
    if (!m_logging || m_logPath.isEmpty())
        return;
    if (!m_log.isOpen()) {
        m_log.setFileName(m_logPath);
        const bool existed = m_log.exists();
        if (!m_log.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        if (!existed)
            m_log.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz "))
        + QLatin1String(direction) + QStringLiteral(": ") + logText(QString::fromUtf8(text))
        + QStringLiteral("\r\n");
    m_log.write(line.toUtf8());
    m_log.flush();
}

// ---- operations ---------------------------------------------------------------------------------------

void Pop3Client::open(Done done)
{
    const auto refuse = [this, &done](Failure f, const QString& detail) {
        setFailure(f, detail);
        QTimer::singleShot(0, this, [done = std::move(done)] {
            if (done)
                done(false);
        });
    };
    if (m_state != StateDisconnected) {
        refuse(Failure::Busy, QString());
        return;
    }
    if (m_host.trimmed().isEmpty() || hasLineBreakOrNul(m_host) || m_host.contains(QChar(' '))) {
        refuse(Failure::InvalidArgument,
            QStringLiteral("the server name is empty or holds a blank or line break"));
        return;
    }
    if (m_port < 0 || m_port > 65535) {
        refuse(
            Failure::InvalidArgument, QStringLiteral("the port %1 is not between 1 and 65535").arg(m_port));
        return;
    }
    if (m_security != SecurityNone && m_security != SecurityStls && m_security != SecurityImplicit) {
        refuse(Failure::InvalidArgument, QStringLiteral("unknown security mode %1").arg(m_security));
        return;
    }
    if (m_user.isEmpty() || hasLineBreakOrNul(m_user) || hasLineBreakOrNul(m_password)) {
        refuse(Failure::InvalidArgument,
            QStringLiteral("the user name is empty, or it or the password holds a line break"));
        return;
    }

    clearError();
    ++m_generation;
    m_openDone = std::move(done);
    m_queue.clear();
    m_current.reset();
    m_sent.clear();
    m_quitAsked = false;
    m_pipelining = false;
    m_topAnswered = false;
    m_topRefused = false;
    m_tlsActive = false;
    m_stlsDone = false;
    m_capabilities.clear();
    m_sslErrors.clear();
    m_count = m_size = 0;
    m_in.clear();
    m_inPos = 0;
    m_statusRead = false;
    m_body.clear();
    m_capaLinesStray = false;

    const QString host = m_host.trimmed();
    QTcpSocket* socket = MailSession::newSocket(m_security != SecurityNone, host, this, &m_sslErrors);
    // Each turn of the event loop takes at most this much from the connection (for TLS: decrypts
    // at most this much); an unbounded buffer lets a fast server keep the thread reading and
    // decrypting a whole large message in one go.
    socket->setReadBufferSize(kReadChunk);
    // A plain socket goes unbuffered: each command goes straight to the system and each answer is
    // read straight from it into m_in. A buffered socket turns its write notifier on and off
    // around every command, which wakes the event loop once more per command, and copies every
    // byte of the answers once more.
    m_unbuffered = m_security == SecurityNone;
    m_socket = socket;
    MailSession::followSocket(socket, this, &Pop3Client::onSocketConnected, &Pop3Client::onSocketReadyRead,
        &Pop3Client::onSocketError, &Pop3Client::onSocketDisconnected, &Pop3Client::onSocketEncrypted);
    setState(StateConnecting);
    log("*",
        QStringLiteral("connecting to %1 port %2%3")
            .arg(host)
            .arg(effectivePort())
            .arg(m_security == SecurityImplicit  ? QStringLiteral(" (TLS)")
                    : m_security == SecurityStls ? QStringLiteral(" (STLS)")
                                                 : QString())
            .toUtf8());
    armTimer();
    if (m_security == SecurityImplicit)
        tlsSocket()->connectToHostEncrypted(host, static_cast<quint16>(effectivePort()), host);
    else if (m_unbuffered)
        socket->connectToHost(
            host, static_cast<quint16>(effectivePort()), QIODevice::ReadWrite | QIODevice::Unbuffered);
    else
        socket->connectToHost(host, static_cast<quint16>(effectivePort()));
}

void Pop3Client::top(qint64 n, int lines, MessageDone done)
{
    Command c{Kind::Top, numberedLine("TOP ", n, std::max(lines, 0))};
    c.number = n;
    c.lines = std::max(lines, 0);
    c.messageDone = std::move(done);
    enqueue(std::move(c));
}

QByteArray Pop3Client::lineOf(Kind kind, qint64 number)
{
    static constexpr std::pair<Kind, const char*> verbs[] = {{Kind::Stat, "STAT"}, {Kind::List, "LIST"},
        {Kind::Uidl, "UIDL"}, {Kind::Retr, "RETR "}, {Kind::Dele, "DELE "}, {Kind::Rset, "RSET"},
        {Kind::Noop, "NOOP"}, {Kind::Capa, "CAPA"}, {Kind::Quit, "QUIT"}};
    for (const auto& [k, verb] : verbs) {
        if (k != kind)
            continue;
        if (kind == Kind::Retr || kind == Kind::Dele)
            return numberedLine(verb, number);
        return QByteArray(verb);
    }
    // The session's own commands (greeting, login, STLS) and TOP are written where they are made.
    return QByteArray();
}

qint64 Pop3Client::answerCap() const
{
    return (m_current && m_current->maxAnswer > 0) ? m_current->maxAnswer : m_maxAnswer;
}

void Pop3Client::becomeRetr(Command& c)
{
    c.kind = Kind::Retr;
    c.line = lineOf(Kind::Retr, c.number);
    if (c.maxMessage > 0)
        c.maxAnswer = c.maxMessage;
}

void Pop3Client::enqueue(Command c)
{
    c.maxAnswer = m_maxAnswer;
    c.maxMessage = m_maxMessage;
    const bool numbered = c.kind == Kind::Top || c.kind == Kind::Retr || c.kind == Kind::Dele;
    const bool quitting = m_state == StateQuitting || m_quitAsked;
    Failure refusal = Failure::None;
    QString detail;
    if (m_state == StateDisconnected || quitting) {
        refusal = Failure::NotConnected;
    } else if (numbered && c.number < 1) {
        refusal = Failure::InvalidArgument;
        detail = QStringLiteral("message number %1").arg(c.number);
    }
    if (refusal != Failure::None) {
        setFailure(refusal, detail);
        // Completions always come from the event loop, never from inside the call.
        auto shared = std::make_shared<Command>(std::move(c));
        QTimer::singleShot(
            0, this, [this, shared] { completeCommand(std::move(*shared), false, QByteArray()); });
        return;
    }
    if (c.kind == Kind::Quit)
        m_quitAsked = true;
    m_queue.push_back(std::move(c));
    sendNext();
}

bool Pop3Client::mayFollow() const
{
    if (!m_current)
        return true;
    if (!m_pipelining || 1 + m_sent.size() >= kPipelineWindow)
        return false;
    // Whether the server has TOP at all is known from the session's first TOP answered: what would
    // follow it might have to be sent differently (RETR in place of TOP), so it waits.
    const Command& last = m_sent.isEmpty() ? *m_current : m_sent.last();
    if (last.kind == Kind::Top && !m_topAnswered && !m_topRefused)
        return false;
    // QUIT ends the session: it goes once every answer before it is in.
    return m_queue.front().kind != Kind::Quit;
}

void Pop3Client::sendNext()
{
    if (m_state != StateTransaction || m_queue.empty() || !m_socket || !mayFollow())
        return;
    const bool first = !m_current;
    if (!m_outHeld)
        m_out.resize(0);
    // Without pipelining one command; with it, every queued command the window has room for, in
    // one write.
    do {
        Command c = std::move(m_queue.front());
        m_queue.pop_front();
        if (c.kind == Kind::Top && m_topRefused)
            becomeRetr(c);
        if (logOn())
            log("C", c.logged.isEmpty() ? c.line : c.logged);
        m_out.append(c.line).append("\r\n", 2);
        const bool quit = c.kind == Kind::Quit;
        if (!m_current) {
            m_current.emplace(std::move(c));
            beginAnswer();
        } else {
            m_sent.push_back(std::move(c));
        }
        if (quit) {
            setState(StateQuitting);
            break;
        }
    } while (!m_queue.empty() && mayFollow());
    if (m_holds > 0) {
        m_outHeld = true;
        m_heldBegins = m_heldBegins || first;
        return;
    }
    writeOut(first);
}

void Pop3Client::beginHold()
{
    ++m_holds;
    if (m_watchingBlocks)
        return;
    if (QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &Pop3Client::sendHeld);
        m_watchingBlocks = true;
    }
}

void Pop3Client::endHold()
{
    if (--m_holds == 0)
        sendHeld();
}

void Pop3Client::sendHeld()
{
    if (!m_outHeld)
        return;
    m_outHeld = false;
    const bool begins = std::exchange(m_heldBegins, false);
    // A session dropped meanwhile took the held lines with it, and failed their commands.
    if (m_socket)
        writeOut(begins);
}

void Pop3Client::beginAnswer()
{
    m_statusRead = false;
    m_body.clear();
    m_bodyLineStart = true;
}

qint64 Pop3Client::answerBound() const
{
    // The answer ends at the first line "." after its status line (whose CR LF the search takes
    // in, for an empty answer); lines ended by LF alone are bounded by everything that has come.
    const qsizetype from = std::max<qsizetype>(m_inPos - 2, 0);
    const void* end = ::memmem(m_in.constData() + from, size_t(m_in.size() - from), "\r\n.\r\n", 5);
    if (!end)
        return m_in.size() - m_inPos;
    return static_cast<const char*>(end) + 2 - (m_in.constData() + m_inPos);
}

void Pop3Client::sendLine(const QByteArray& line, const QByteArray& logged)
{
    beginAnswer();
    if (logOn())
        log("C", logged.isEmpty() ? line : logged);
    // A line of the login, or one in place of a command refused with nothing sent behind it: it
    // goes at once, behind anything held.
    if (!m_outHeld)
        m_out.resize(0);
    m_outHeld = false;
    m_heldBegins = false;
    m_out.append(line).append("\r\n", 2);
    writeOut(true);
}

void Pop3Client::writeOut(bool exchangeBegins)
{
    const qint64 written = m_socket->write(m_out.constData(), m_out.size());
    // The exchange of the command in hand begins as its line goes out; the lines sent behind it
    // begin theirs as the answer before them ends.
    if (exchangeBegins)
        armTimer();
    if (written < 0) {
        // An unbuffered socket reports a failed write by its result alone; the failure is taken
        // up from the event loop, as a buffered socket's signal would be.
        reportLater(true);
        return;
    }
    // An unbuffered socket has handed the whole line to the system unless it kept some back.
    if (m_unbuffered && m_socket->bytesToWrite() == 0)
        return;
    pushOut();
}

// The command goes out now, not at the event loop's next turn: a command the server has not been
// sent yet cannot be answered, so a turn before the write is a turn added to every answer waited for. What
// the socket reports while it writes (a failed write, an answer a TLS socket took in on the way) is taken up
// from the event loop, as it would be without the push: no completion runs inside the call that asked.
void Pop3Client::pushOut()
{
    QTcpSocket* const socket = m_socket;
    const QAbstractSocket::SocketError errorBefore = socket->error();
    const qint64 availableBefore = socket->bytesAvailable();
    {
        const QSignalBlocker quiet(socket);
        socket->flush();
    }
    const bool failed = socket->error() != errorBefore || socket->state() != QAbstractSocket::ConnectedState;
    const bool arrived = socket->bytesAvailable() > availableBefore;
    if (!failed && !arrived)
        return;
    reportLater(failed);
}

void Pop3Client::reportLater(bool failed)
{
    QMetaObject::invokeMethod(
        this,
        [this, gen = m_generation, from = QPointer<QTcpSocket>(m_socket.data()), failed] {
            if (gen != m_generation || !from || from != m_socket)
                return;
            if (failed)
                onSocketError();
            else
                onSocketReadyRead();
        },
        Qt::QueuedConnection);
}

void Pop3Client::flush()
{
    sendHeld();
    if (m_socket)
        m_socket->flush();
}

void Pop3Client::abort()
{
    if (m_state == StateDisconnected)
        return;
    log("*", "connection dropped without QUIT");
    const bool waiting = m_openDone || m_current || !m_sent.isEmpty() || !m_queue.empty();
    if (waiting)
        setFailure(Failure::Aborted, QString());
    m_deadline.stop();
    if (!closeSession(false))
        return;
    completeAllFailed();
}

bool Pop3Client::closeSession(bool graceful)
{
    ++m_generation;
    dropSocket(graceful);
    setState(StateDisconnected);
    QPointer<Pop3Client> self(this);
    Q_EMIT disconnected();
    return !self.isNull();
}

// ---- state, timer ----------------------------------------------------------------------------------

void Pop3Client::setState(State s)
{
    if (s == m_state)
        return;
    m_state = s;
    Q_EMIT stateChanged(s);
}

void Pop3Client::armTimer()
{
    // The exchange just begun has a whole time-out; reading does not move the deadline. With the
    // time-out unchanged, a timer still running from an exchange before fires no later than the
    // new deadline and waits on from there, so it is not started again for every command.
    const int ms = effectiveTimeout() * 1000;
    if (ms == m_deadlineMs) {
        m_deadline.moveTo(ms);
        return;
    }
    m_deadlineMs = ms;
    m_deadline.restart(ms);
}

void Pop3Client::onTimer()
{
    // The timer of an exchange that has ended is left running rather than stopped at every
    // answer: with no exchange under way, its firing means nothing.
    const bool underWay = m_state == StateConnecting || m_state == StateTlsHandshake
        || (m_current && m_state != StateDisconnected);
    if (!underWay)
        return;
    QString what;
    switch (m_state) {
    case StateConnecting:
        what = QStringLiteral("connecting");
        break;
    case StateTlsHandshake:
        what = QStringLiteral("TLS handshake");
        break;
    default:
        what =
            m_current ? QString::fromLatin1(m_current->line.split(' ').value(0)) : QStringLiteral("greeting");
        break;
    }
    failSession(Failure::Timeout,
        QStringLiteral("no answer within %1 seconds (%2)").arg(effectiveTimeout()).arg(what));
}

// ---- socket -----------------------------------------------------------------------------------------

QSslSocket* Pop3Client::tlsSocket() const
{
    return qobject_cast<QSslSocket*>(m_socket.data());
}

void Pop3Client::onSocketConnected()
{
    const HandlerScope scope(this);
    armTimer();
    if (m_security == SecurityImplicit) {
        setState(StateTlsHandshake);
        return;
    }
    setState(StateAuthorization);
    m_current.emplace(Kind::Greeting, QByteArray());
    m_statusRead = false;
}

void Pop3Client::onSocketEncrypted()
{
    const HandlerScope scope(this);
    armTimer();
    m_tlsActive = true;
    if (QSslSocket* s = tlsSocket())
        log("*", MailSession::tlsEstablished(*s).toUtf8());
    setState(StateAuthorization);
    if (m_security == SecurityImplicit) {
        m_current.emplace(Kind::Greeting, QByteArray());
        m_statusRead = false;
        if (m_socket->bytesAvailable() > 0)
            onSocketReadyRead();
        return;
    }
    // After STLS everything learnt before the handshake is forgotten.
    m_stlsDone = true;
    m_capabilities.clear();
    startLogin();
}

void Pop3Client::onSocketReadyRead()
{
    const HandlerScope scope(this);
    if (!m_socket)
        return;
    const bool closed = !takeIn();
    const quint64 gen = m_generation;
    const QTcpSocket* const socket = m_socket;
    const QPointer<Pop3Client>& self = scope.self;
    // What came before a close is handled first, as a buffered socket hands it over before it
    // reports the close.
    const auto reportClose = qScopeGuard([&] {
        if (!closed || !self || gen != m_generation || !m_socket || m_socket != socket)
            return;
        onSocketError();
        if (self && gen == m_generation && m_socket && m_socket == socket)
            onSocketDisconnected();
    });
    // The commands the callers of these answers ask for go out together, before a close is taken up.
    const Hold hold(*this);
    while (self && gen == m_generation && m_socket && m_inPos < m_in.size()) {
        if (!m_current) {
            // Nothing was asked: a server talking out of turn is ignored, not trusted.
            log("*",
                QByteArray("ignored ") + QByteArray::number(m_in.size() - m_inPos) + " unexpected bytes");
            m_inPos = m_in.size();
            break;
        }
        if (!m_statusRead) {
            if (!readStatus())
                break;
            const QByteArray& line = m_serverLine;
            const int status = statusOf(line);
            if (logOn())
                log("S", line);
            if (m_capaLinesStray) {
                // The rest of a capability list given up on, arriving late, comes before the next
                // command's status line and is no answer to it.
                if (status == 0)
                    continue;
                m_capaLinesStray = false;
            }
            if (status == 0) {
                failSession(Failure::ProtocolError,
                    QStringLiteral("\"%1\"").arg(QString::fromUtf8(line.left(200))), line);
                return;
            }
            if (status > 0 && (m_current->kind == Kind::LoginCapa || m_current->kind == Kind::CapaBeforeStls))
                awaitCapabilityList();
            if (status > 0 && m_current->multiLine) {
                m_statusRead = true;
                m_body.clear();
                // What has come up to the answer's last line bounds the answer when it came whole,
                // as it mostly does: the body is then copied without growing on the way, and holds
                // no room for the answers behind it.
                m_body.reserve(std::min<qint64>(answerBound(), answerCap() + 1));
                m_bodyLineStart = true;
                if (m_current->kind == Kind::Top || m_current->kind == Kind::Retr) {
                    Q_EMIT receiveStarted(m_current->number);
                    if (!self || gen != m_generation)
                        return;
                }
                continue;
            }
            handleAnswer(*m_current, status > 0, line);
            continue;
        }
        const bool complete = readBody();
        const qint64 cap = answerCap();
        if (m_body.size() > cap) {
            failSession(Failure::AnswerTooLarge, QStringLiteral("more than %1 bytes").arg(cap));
            return;
        }
        if (m_current->kind == Kind::Top || m_current->kind == Kind::Retr) {
            Q_EMIT receiveProgress(m_current->number, m_body.size());
            if (!self || gen != m_generation)
                return;
        }
        if (!complete)
            break;
        if (logOn())
            log("S", "(" + QByteArray::number(m_body.size()) + " bytes)");
        handleAnswer(*m_current, true, m_serverLine);
    }
    if (!self || gen != m_generation)
        return;
    // What is left is the start of an answer still arriving. The buffer keeps its memory for the
    // next read, and what is left moves to its front.
    const qsizetype left = m_in.size() - m_inPos;
    if (left > 0 && m_inPos > 0)
        std::memmove(m_in.data(), m_in.constData() + m_inPos, static_cast<size_t>(left));
    m_in.resize(std::max<qsizetype>(left, 0));
    m_inPos = 0;
}

bool Pop3Client::takeIn()
{
    QTcpSocket* const socket = m_socket;
    const qsizetype had = m_in.size();
    if (!m_unbuffered) {
        // The socket's own buffer holds at most kReadChunk (its read buffer size).
        const qint64 available = socket->bytesAvailable();
        if (available > 0) {
            m_in.resize(had + available);
            const qint64 got = socket->read(m_in.data() + had, available);
            m_in.resize(had + std::max<qint64>(got, 0));
        }
        return true;
    }
    // One read of at most kReadChunk per notification: what is left makes the notifier fire
    // again. An unbuffered socket learns of the peer's close only here, and says so by nothing
    // but its result and its state.
    m_in.resize(had + kReadChunk);
    const qint64 got = socket->read(m_in.data() + had, kReadChunk);
    m_in.resize(had + std::max<qint64>(got, 0));
    return got > 0 || (got == 0 && socket->state() == QAbstractSocket::ConnectedState);
}

bool Pop3Client::readStatus()
{
    QByteArrayView got;
    switch (MailSession::readLine(m_in, &m_inPos, kMaxStatusLine, &got)) {
    case MailSession::LineRead::Line:
        // Into the buffer of the lines before it, which nothing else shares.
        m_serverLine.resize(got.size());
        std::memcpy(m_serverLine.data(), got.data(), static_cast<size_t>(got.size()));
        m_serverLinePending = true;
        return true;
    case MailSession::LineRead::NeedMore:
        return false;
    case MailSession::LineRead::TooLong:
        break;
    }
    failSession(Failure::ProtocolError, QStringLiteral("a line longer than %1 bytes").arg(kMaxStatusLine));
    return false;
}

// Copies the answer's lines into m_body, removing the stuffed dot of each line that begins with
// one, until the line "." (true) or the end of what has arrived (false). Line ends stay as sent.
// Only a line that begins with a dot needs care, so the search goes from dot to dot and what lies
// between is copied whole.
bool Pop3Client::readBody()
{
    const char* const data = m_in.constData();
    const qsizetype n = m_in.size();
    qsizetype pos = m_inPos;  // the first byte not copied yet
    qsizetype from = pos;  // where the search for the next dot goes on
    const auto copyUpTo = [&](qsizetype end) {
        if (end > pos)
            m_body.append(data + pos, end - pos);
    };
    while (from < n) {
        const char* const dot =
            static_cast<const char*>(std::memchr(data + from, '.', static_cast<size_t>(n - from)));
        if (!dot)
            break;
        const qsizetype at = dot - data;
        from = at + 1;
        if (at == pos ? !m_bodyLineStart : data[at - 1] != '\n')
            continue;
        // A line that begins with a dot: the answer's last line, or a dot to remove.
        const bool lf = at + 1 < n && data[at + 1] == '\n';
        const bool crlf = at + 2 < n && data[at + 1] == '\r' && data[at + 2] == '\n';
        if (lf || crlf) {
            copyUpTo(at);
            m_inPos = at + (lf ? 2 : 3);
            return true;
        }
        if (at + 1 >= n || (data[at + 1] == '\r' && at + 2 >= n)) {
            // Whether this line ends the answer is not known until more has come.
            copyUpTo(at);
            m_inPos = at;
            m_bodyLineStart = true;
            return false;
        }
        copyUpTo(at);
        pos = at + 1;
        m_bodyLineStart = false;
    }
    if (n > pos) {
        copyUpTo(n);
        m_bodyLineStart = data[n - 1] == '\n';
    }
    m_inPos = n;
    return false;
}

void Pop3Client::onSocketError()
{
    const HandlerScope scope(this);
    if (!m_socket)
        return;
    const QAbstractSocket::SocketError e = m_socket->error();
    const QString qtText = m_socket->errorString();
    if (m_state == StateQuitting && !m_current) {
        return;
    }
    switch (e) {
    case QAbstractSocket::HostNotFoundError:
        failSession(Failure::HostNotFound, m_host.trimmed());
        return;
    case QAbstractSocket::ConnectionRefusedError:
        failSession(Failure::ConnectionRefused,
            QStringLiteral("%1 port %2").arg(m_host.trimmed()).arg(effectivePort()));
        return;
    case QAbstractSocket::SocketTimeoutError:
        failSession(Failure::Timeout, qtText);
        return;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        failSession(Failure::TlsFailed, MailSession::tlsFailure(m_sslErrors, qtText));
        return;
    case QAbstractSocket::RemoteHostClosedError:
        if (m_state == StateConnecting || m_state == StateTlsHandshake) {
            failSession(m_state == StateTlsHandshake ? Failure::TlsFailed : Failure::ConnectFailed, qtText);
            return;
        }
        failSession(Failure::ConnectionLost, qtText);
        return;
    default:
        if (m_state == StateConnecting) {
            failSession(Failure::ConnectFailed, qtText);
            return;
        }
        failSession(Failure::ConnectionLost, qtText);
        return;
    }
}

void Pop3Client::onSocketDisconnected()
{
    const HandlerScope scope(this);
    if (!m_socket)
        return;
    failSession(m_state == StateTlsHandshake ? Failure::TlsFailed : Failure::ConnectionLost,
        QStringLiteral("the connection was closed"));
}

// ---- answers --------------------------------------------------------------------------------------

void Pop3Client::startLogin()
{
    m_current.emplace(Kind::User, "USER " + m_user.toUtf8());
    sendLine(m_current->line, QByteArray());
}

void Pop3Client::handleAnswer(Command& c, bool positive, const QByteArray& status)
{
    if (c.kind <= Kind::LoginStat) {
        loginAnswered(c, positive, status);
        return;
    }
    // Once a pipelining server has answered a TOP, it has TOP: a refusal is that message's own (and
    // the commands sent behind it could not wait for a RETR in its place).
    if (c.kind == Kind::Top && !positive && !m_topRefused && m_sent.isEmpty()
        && !(m_pipelining && m_topAnswered)) {
        // A server without TOP: the whole message serves as its header, for the rest of the session too.
        m_topRefused = true;
        log("*", "TOP refused; RETR in its place");
        becomeRetr(c);
        sendLine(c.line, QByteArray());
        return;
    }
    if (c.kind == Kind::Top && positive)
        m_topAnswered = true;
    // The deadline's timer runs on into the next command (see armTimer) unless the session ends.
    Command done = std::move(c);  // c is the command in hand
    m_current.reset();
    const QByteArray body = std::move(m_body);
    m_body = QByteArray();
    m_statusRead = false;
    if (!m_sent.isEmpty()) {
        // The next answer, already on its way, is the one of the command sent next.
        m_current.emplace(std::move(m_sent.front()));
        m_sent.pop_front();
        beginAnswer();
        armTimer();
    }
    if (done.kind == Kind::Quit) {
        m_deadline.stop();
        // The server has committed (or refused to commit) the session's deletions: the session is over.
        if (!positive)
            setFailure(Failure::CommandRefused, QStringLiteral("QUIT"), status);
        else
            clearError();
        if (!closeSession(true))
            return;
        QPointer<Pop3Client> self(this);
        const Command quitCommand = std::move(done);
        if (quitCommand.done)
            quitCommand.done(positive);
        if (!self)
            return;
        completeAllFailed();
        return;
    }
    if (!positive)
        setFailure(Failure::CommandRefused, QString::fromLatin1(done.line.split(' ').value(0)), status);
    completeCommand(std::move(done), positive, body);
}

void Pop3Client::completeCommand(Command c, bool ok, const QByteArray& body)
{
    QPointer<Pop3Client> self(this);
    const quint64 gen = m_generation;
    switch (c.kind) {
    case Kind::Stat: {
        qint64 count = 0, size = 0;
        if (ok) {
            // The numbers come from the line as the server sent it: its masked text would turn
            // digits that happen to match the password into stars.
            const QList<QByteArray> parts = m_serverLine.simplified().split(' ');
            bool okCount = false, okSize = false;
            count = parts.value(1).toLongLong(&okCount);
            size = parts.value(2).toLongLong(&okSize);
            if (!okCount || !okSize || count < 0 || size < 0) {
                ok = false;
                count = size = 0;
                const QString response = serverResponse();
                setFailure(
                    Failure::ProtocolError, QStringLiteral("STAT answer \"%1\"").arg(response), m_serverLine);
            } else {
                clearError();
            }
        }
        if (c.statDone)
            c.statDone(ok, count, size);
        break;
    }
    case Kind::List:
    case Kind::Uidl: {
        QList<qint64> sizes;
        QStringList uids;
        if (ok) {
            clearError();
            // Entries by message number; numbers outside the mailbox of the login are not trusted.
            const qint64 count = m_count;
            if (c.kind == Kind::List)
                sizes.resize(count);
            else
                uids.resize(count);
            for (const QByteArray& line : answerLines(body)) {
                const QList<QByteArray> parts = line.simplified().split(' ');
                bool isNumber = false;
                const qint64 n = parts.value(0).toLongLong(&isNumber);
                if (!isNumber || n < 1 || n > count || parts.size() < 2)
                    continue;
                if (c.kind == Kind::List)
                    sizes[n - 1] = parts.value(1).toLongLong();
                else
                    uids[n - 1] = QString::fromLatin1(parts.value(1));
            }
        }
        if (c.kind == Kind::List) {
            if (c.listDone)
                c.listDone(ok, sizes);
        } else if (c.uidlDone) {
            c.uidlDone(ok, uids);
        }
        break;
    }
    case Kind::Top:
    case Kind::Retr:
        if (ok)
            clearError();
        if (ok) {
            Q_EMIT receiveCompleted(c.number);
            if (!self || gen != m_generation)
                return;
        }
        if (c.messageDone)
            c.messageDone(ok, body);
        break;
    case Kind::Capa: {
        QStringList caps;
        if (ok) {
            clearError();
            for (const QByteArray& line : answerLines(body))
                caps.append(QString::fromUtf8(line));
            m_capabilities = caps;
        }
        if (c.capaDone)
            c.capaDone(ok, caps);
        break;
    }
    default:
        if (ok)
            clearError();
        if (c.done)
            c.done(ok);
        break;
    }
    if (!self || gen != m_generation)
        return;
    sendNext();
}

void Pop3Client::loginAnswered(Command& c, bool positive, const QByteArray& status)
{
    // A refusal ends the login, with the failure of its step; CAPA before STLS says more below.
    struct Refusal
    {
        Kind kind;
        Failure failure;
        const char* detail;
    };
    static constexpr Refusal refusals[] = {
        {Kind::Greeting, Failure::ConnectFailed, "the server refused the session"},
        {Kind::Stls, Failure::StlsUnavailable, "STLS refused"},
        {Kind::User, Failure::LoginRefused, "user name refused"}, {Kind::Pass, Failure::LoginRefused, ""},
        {Kind::LoginStat, Failure::CommandRefused, "STAT"}};
    if (!positive) {
        for (const Refusal& r : refusals) {
            if (r.kind == c.kind) {
                failSession(r.failure, QString::fromLatin1(r.detail), status);
                return;
            }
        }
    }
    switch (c.kind) {
    case Kind::Greeting:
        if (m_security == SecurityStls && !m_stlsDone) {
            sendStep(c, Command{Kind::CapaBeforeStls, "CAPA"});
            return;
        }
        startLogin();
        return;
    case Kind::CapaBeforeStls: {
        bool offered = false;
        if (positive) {
            for (const QByteArray& line : answerLines(m_body)) {
                m_capabilities.append(QString::fromUtf8(line));
                if (line.trimmed().toUpper() == "STLS")
                    offered = true;
            }
        }
        if (!offered) {
            // TLS was asked for: never fall back to a plain login.
            failSession(Failure::StlsUnavailable,
                positive ? QStringLiteral("STLS is not offered") : QStringLiteral("CAPA refused"),
                positive ? QByteArray() : status);
            return;
        }
        sendStep(c, Command{Kind::Stls, "STLS"});
        return;
    }
    case Kind::Stls: {
        // The client speaks first in TLS: a byte after the server's "+OK" and before our hello is
        // no handshake, but text in clear that would be read as the secured session. Refused at
        // once rather than waited out.
        if (m_inPos < m_in.size()) {
            failSession(Failure::TlsFailed,
                QStringLiteral("the server sent %1 bytes in clear after accepting STLS")
                    .arg(m_in.size() - m_inPos));
            return;
        }
        m_in.clear();
        m_inPos = 0;
        m_current.reset();
        QSslSocket* s = tlsSocket();
        if (!s) {
            failSession(Failure::TlsFailed, QStringLiteral("no TLS layer"));
            return;
        }
        setState(StateTlsHandshake);
        armTimer();
        s->startClientEncryption();
        return;
    }
    case Kind::User:
        sendStep(c, Command{Kind::Pass, "PASS " + m_password.toUtf8(), "PASS " + passwordMask().toUtf8()});
        return;
    case Kind::Pass:
        // What the server offers once logged in decides whether the session pipelines.
        sendStep(c, Command{Kind::LoginCapa, "CAPA"});
        return;
    case Kind::LoginCapa:
        // A server without CAPA (RFC 1939 alone) is sent one command at a time.
        if (positive) {
            m_capabilities.clear();
            for (const QByteArray& line : answerLines(m_body)) {
                m_capabilities.append(QString::fromUtf8(line));
                if (line.trimmed().toUpper() == "PIPELINING")
                    m_pipelining = true;
            }
        }
        if (m_pipelining)
            log("*", "the server pipelines: commands go out together");
        sendStep(c, Command{Kind::LoginStat, "STAT"});
        return;
    case Kind::LoginStat: {
        const QList<QByteArray> parts = status.simplified().split(' ');
        bool okCount = false, okSize = false;
        const qint64 count = parts.value(1).toLongLong(&okCount);
        const qint64 size = parts.value(2).toLongLong(&okSize);
        if (!okCount || !okSize || count < 0 || size < 0) {
            failSession(Failure::ProtocolError,
                QStringLiteral("STAT answer \"%1\"").arg(QString::fromUtf8(status.left(200))), status);
            return;
        }
        m_count = count;
        m_size = size;
        openSucceeded();
        return;
    }
    default:
        return;
    }
}

void Pop3Client::awaitCapabilityList()
{
    // A server that says "+OK" to CAPA and lists nothing, or never ends its list, would keep the
    // login waiting for the whole time-out. The list comes with its "+OK" or right behind it; once
    // a short while has passed without its end, the session goes on without capabilities (one
    // command at a time), and whatever of the list comes later is passed over. Before STLS, no
    // capabilities means no STLS: the session ends there.
    const int graceMs = std::min(kCapabilityListGraceMs, effectiveTimeout() * 1000);
    QTimer::singleShot(graceMs, this, [this, graceMs, gen = m_generation] {
        if (gen != m_generation || !m_current || !m_statusRead || !m_socket
            || (m_current->kind != Kind::LoginCapa && m_current->kind != Kind::CapaBeforeStls))
            return;
        const HandlerScope scope(this);
        if (m_current->kind == Kind::CapaBeforeStls) {
            // TLS was asked for and the list that would offer STLS never ended: never a plain login.
            failSession(
                Failure::StlsUnavailable, QStringLiteral("the server did not end its capability list"));
            return;
        }
        log("*",
            QByteArray("the server did not end its capability list within ") + QByteArray::number(graceMs)
                + " ms: going on without capabilities");
        m_statusRead = false;
        m_body.clear();
        m_capaLinesStray = true;
        // What of the list has come stays in m_in; it is read as stray lines before STAT's answer.
        sendStep(*m_current, Command{Kind::LoginStat, "STAT"});
    });
}

void Pop3Client::sendStep(Command& c, Command next)
{
    c = std::move(next);
    sendLine(c.line, c.logged);
}

void Pop3Client::openSucceeded()
{
    m_deadline.stop();
    m_current.reset();
    m_statusRead = false;
    clearError();
    setState(StateTransaction);
    QPointer<Pop3Client> self(this);
    const quint64 gen = m_generation;
    Done done = std::move(m_openDone);
    m_openDone = nullptr;
    if (done)
        done(true);
    if (!self || gen != m_generation)
        return;
    sendNext();
}

void Pop3Client::failSession(Failure f, const QString& detail, const QByteArray& serverLine)
{
    m_deadline.stop();
    setFailure(f, detail, serverLine);
    log("*", m_errorText.toUtf8());
    // A server that is still talking to us is told goodbye; it then commits nothing it was not
    // told to, as no DELE precedes a refused login.
    const bool polite = (f == Failure::LoginRefused || f == Failure::StlsUnavailable) && m_socket
        && m_socket->state() == QAbstractSocket::ConnectedState;
    if (polite) {
        log("C", "QUIT");
        m_socket->write("QUIT\r\n");
    }
    if (!closeSession(polite))
        return;
    completeAllFailed();
}

void Pop3Client::completeAllFailed()
{
    // Everything waiting learns of the failure, in the order it was asked; the error state stays
    // the session's.
    QPointer<Pop3Client> self(this);
    Done openDone = std::move(m_openDone);
    m_openDone = nullptr;
    std::deque<Command> waiting;
    if (m_current)
        waiting.push_back(std::move(*m_current));
    m_current.reset();
    for (Command& c : m_sent)
        waiting.push_back(std::move(c));
    m_sent.clear();
    for (Command& c : m_queue)
        waiting.push_back(std::move(c));
    m_queue.clear();
    const Failure f = m_failure;
    const QString text = m_errorText, response = serverResponse();
    if (openDone) {
        openDone(false);
        if (!self)
            return;
    }
    for (Command& c : waiting) {
        if (c.kind <= Kind::LoginStat)
            continue;
        m_failure = f;
        m_errorText = text;
        m_serverResponse = response;
        m_serverLinePending = false;
        switch (c.kind) {
        case Kind::Stat:
            if (c.statDone)
                c.statDone(false, 0, 0);
            break;
        case Kind::List:
            if (c.listDone)
                c.listDone(false, {});
            break;
        case Kind::Uidl:
            if (c.uidlDone)
                c.uidlDone(false, {});
            break;
        case Kind::Top:
        case Kind::Retr:
            if (c.messageDone)
                c.messageDone(false, {});
            break;
        case Kind::Capa:
            if (c.capaDone)
                c.capaDone(false, {});
            break;
        default:
            if (c.done)
                c.done(false);
            break;
        }
        if (!self)
            return;
    }
}

void Pop3Client::dropSocket(bool graceful)
{
    if (!m_socket)
        return;
    QTcpSocket* s = m_socket;
    m_socket = nullptr;
    s->disconnect(this);
    m_in.clear();
    m_inPos = 0;
    m_outHeld = false;
    m_heldBegins = false;
    // The goodbye is flushed before the socket goes; the server's close, or at the latest five
    // seconds, retires it. Either may arrive while a handler of this very socket is still below
    // (a caller that waits inside a completion): retireSocket waits for it.
    MailSession::closeSocket(s, graceful, this, [this](QTcpSocket* gone) { retireSocket(gone); });
}
