#include "SmtpClient.h"

#include <QDnsLookup>
#include <QFile>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QScopeGuard>
#include <QSslSocket>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "MailAddress.h"
#include "MailSession.h"
#include "SmtpData.h"

namespace {

using MailSession::hasLineBreakOrNul;

constexpr qint64 kWriteChunk = 64 * 1024;
// Bounds on what a server may make us hold: a mail exchanger of any recipient's domain is a peer
// we have no reason to trust. Real answers stay far below them (an EHLO answer is a few dozen
// lines).
constexpr qsizetype kMaxReplyLine = MailSession::kMaxLine;
constexpr qsizetype kMaxReplyLines = 200;
constexpr qsizetype kMaxReplyBytes = 64 * 1024;
// The transcript is emptied by its reader; a reader that never does keeps only the latest part.
constexpr qsizetype kMaxTranscript = 1024 * 1024;

// An envelope address by the one wire-level rule (MailAddress::check), told in the client's words.
QString checkAddress(const QString& address, const char* what, bool required)
{
    const QString name = QString::fromLatin1(what);
    switch (MailAddress::check(address)) {
    case MailAddress::Problem::None:
        return {};
    case MailAddress::Problem::Empty:
        return required ? QStringLiteral("The %1 address is empty").arg(name) : QString();
    case MailAddress::Problem::LineBreak:
        return QStringLiteral("The %1 address holds a line break or NUL character").arg(name);
    case MailAddress::Problem::Control:
        return QStringLiteral("The %1 address holds a control character").arg(name);
    case MailAddress::Problem::BlankOrBracket:
        return QStringLiteral("The %1 address \"%2\" holds a blank or an angle bracket").arg(name, address);
    case MailAddress::Problem::NotOneAt:
        break;
    }
    return QStringLiteral("The %1 address \"%2\" must hold exactly one @").arg(name, address);
}

QString socketErrorText(QAbstractSocket::SocketError e, const QString& qtText)
{
    Q_UNUSED(e);
    return qtText;
}

}  // namespace

SmtpClient::SmtpClient(QObject* parent)
    : QObject(parent)
    , m_deadline([this] { onTimer(); })
{
    m_heloName = QSysInfo::machineHostName();
    if (m_heloName.isEmpty())
        m_heloName = QStringLiteral("localhost");
}

SmtpClient::~SmtpClient()
{
    ++m_generation;
    if (m_lookup)
        m_lookup->disconnect(this);
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

QString SmtpClient::stateText() const
{
    switch (m_state) {
    case StateDisconnected:
        return QStringLiteral("disconnected");
    case StateResolving:
        return QStringLiteral("looking up the mail exchanger");
    case StateConnecting:
        return QStringLiteral("connecting");
    case StateConnected:
        return QStringLiteral("connected");
    case StateTlsHandshake:
        return QStringLiteral("negotiating TLS");
    case StateAuthenticating:
        return QStringLiteral("authenticating");
    case StateReady:
        return QStringLiteral("ready");
    case StateWorking:
        return QStringLiteral("working");
    case StateSendingData:
        return QStringLiteral("sending the message");
    case StateEnded:
        return QStringLiteral("ended");
    }
    return QString::number(m_state);
}

bool SmtpClient::loadMessage(const QString& path, QString* error)
{
    // Read with one open, one size query and one read: the queue loads a file for every message,
    // and a QFile costs several status calls and buffer copies on top.
    const auto failed = [error](int e) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(e));
        return false;
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failed(errno);
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return failed(e);
    }
    // The file is compared with the message already loaded as it is read: a queue sending one
    // file to many recipients then keeps the message it had (its stuffed form made once), and
    // no buffer of the message's size is mapped, faulted in and freed for every recipient.
    // Bytes that differ become a message of its own from the first difference on.
    char chunk[32 * 1024];
    qsizetype have = 0;
    bool same = !m_message.isNull();
    QByteArray fresh;
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int e = errno;
            ::close(fd);
            return failed(e);
        }
        if (got == 0)
            break;
        if (same && have + got <= m_message.size()
            && std::memcmp(m_message.constData() + have, chunk, size_t(got)) == 0) {
            have += got;
            continue;
        }
        if (same) {
            same = false;
            // The size is a hint; a file that grows or shrinks meanwhile is read to its end all the same.
            fresh.reserve(std::max<qsizetype>(qsizetype(st.st_size), have + got));
            fresh.append(m_message.constData(), have);
        }
        fresh.append(chunk, got);
        have += got;
    }
    ::close(fd);
    m_messageStuffed = false;
    m_messageTail.clear();
    if (!same)
        m_message = fresh;
    else if (have != m_message.size())
        m_message = QByteArray(m_message.constData(), have);
    return true;
}

int SmtpClient::defaultPort() const
{
    if (m_port > 0 && m_port <= 65535)
        return m_port;
    return m_security == SecurityImplicitTls ? 465 : 25;
}

int SmtpClient::effectiveTimeoutMs() const
{
    return (m_timeoutSeconds > 0 ? m_timeoutSeconds : 60) * 1000;
}

QString SmtpClient::validateSettings() const
{
    if (m_heloName.isEmpty() || hasLineBreakOrNul(m_heloName) || m_heloName.contains(QChar(' '))
        || m_heloName.contains(QChar('\t')))
        return QStringLiteral("The greeting name \"%1\" is empty or holds a blank, line break or NUL")
            .arg(QString(m_heloName).replace(QChar('\r'), QChar(' ')).replace(QChar('\n'), QChar(' ')));
    if (hasLineBreakOrNul(m_host) || m_host.contains(QChar(' ')))
        return QStringLiteral("The host name holds a blank, line break or NUL");
    if (m_port < 0 || m_port > 65535)
        return QStringLiteral("The port %1 is not between 1 and 65535").arg(m_port);
    if (m_auth != AuthNone && m_auth != AuthPlain && m_auth != AuthLogin && m_auth != AuthCramMd5)
        return QStringLiteral("Unknown authentication code %1").arg(m_auth);
    if (m_auth != AuthNone && (hasLineBreakOrNul(m_login) || hasLineBreakOrNul(m_password)))
        return QStringLiteral("The login or the password holds a line break or NUL");
    if (m_auth != AuthNone && m_login.isEmpty())
        return QStringLiteral("Authentication is asked for without a login");
    return {};
}

int SmtpClient::connectToServer()
{
    return start(Op::Connect);
}

int SmtpClient::send()
{
    return start(Op::Send);
}

int SmtpClient::start(Op op)
{
    const bool fromReady = op == Op::Send && m_state == StateReady && m_op == Op::None && m_socket;
    if (m_state != StateDisconnected && !fromReady) {
        m_lastError = ErrBusy;
        m_errorText = QStringLiteral("The connection is busy (%1)").arg(stateText());
        return ErrBusy;
    }
    QString problem = validateSettings();
    if (problem.isEmpty() && op == Op::Send) {
        problem = checkAddress(m_recipient, "recipient", true);
        if (problem.isEmpty())
            problem = checkAddress(m_sender, "sender", false);
        if (problem.isEmpty() && m_message.isEmpty()) {
            m_lastError = ErrNoMessage;
            m_errorText = QStringLiteral("No message is loaded");
            return ErrNoMessage;
        }
    }
    if (op == Op::Connect && problem.isEmpty() && m_host.isEmpty())
        problem = QStringLiteral("No host to connect to");
    if (!problem.isEmpty()) {
        m_lastError = ErrInvalidArgument;
        m_errorText = problem;
        return ErrInvalidArgument;
    }

    m_lastError = 0;
    m_errorText.clear();
    m_refusalCode = 0;
    m_op = op;
    m_outcomeReported = false;
    if (fromReady) {
        ++m_generation;
        startTransaction();
        return 0;
    }
    m_sessionForSend = op == Op::Send;
    ++m_generation;
    m_candidates.clear();
    m_mxHosts.clear();
    m_mxIndex = 0;
    m_direct = m_host.isEmpty();
    if (m_direct) {
        startDirectLookup();
    } else {
        // Known addresses are used as they are: the name is then never resolved by the system.
        for (const QString& a : std::as_const(m_hostAddresses)) {
            if (!QHostAddress(a.trimmed()).isNull())
                m_candidates.append({m_host, a.trimmed()});
        }
        if (m_candidates.isEmpty())
            m_candidates.append({m_host, QString()});
        connectToCandidate();
    }
    return 0;
}

int SmtpClient::disconnectFromServer()
{
    if (m_state == StateDisconnected)
        return ErrNotConnected;
    ++m_generation;
    m_deadline.stop();
    if (m_lookup) {
        m_lookup->disconnect(this);
        m_lookup->abort();
        m_lookup->deleteLater();
    }
    const bool idle = m_state == StateReady && m_op == Op::None;
    if (idle && m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        sendCommand("QUIT");
    dropSocket(idle);
    m_op = Op::None;
    resetExchange();
    Q_EMIT Disconnected(0, QString());
    setState(StateDisconnected);
    return 0;
}

void SmtpClient::setState(State s)
{
    if (s == m_state)
        return;
    const int old = m_state;
    m_state = s;
    Q_EMIT StateChange(old);
}

void SmtpClient::armTimer()
{
    // Activity only moves the deadline; a running timer that fires before it simply waits on.
    m_deadline.moveTo(effectiveTimeoutMs());
}

void SmtpClient::onTimer()
{
    const QString text =
        QStringLiteral("No answer within %1 seconds (%2)").arg(effectiveTimeoutMs() / 1000).arg(stateText());
    if (m_state == StateResolving) {
        if (m_lookup) {
            m_lookup->disconnect(this);
            m_lookup->abort();
            m_lookup->deleteLater();
        }
        fail(ErrDnsFailed, QStringLiteral("DNS: ") + text);
        return;
    }
    fail(ErrTimeout, text, m_state < StateReady);
}

// ---- direct delivery: mail exchangers and their addresses ---------------------------------------

void SmtpClient::startDirectLookup()
{
    const QString domain = MailAddress::domainOf(m_recipient);
    setState(StateResolving);
    if (domain.isEmpty()) {
        fail(ErrDnsFailed, QStringLiteral("The recipient has no domain"));
        return;
    }
    auto* lookup = new QDnsLookup(QDnsLookup::MX, domain, this);
    if (!m_dnsServer.isEmpty()) {
        const QHostAddress ns(m_dnsServer.trimmed());
        if (ns.isNull()) {
            delete lookup;
            fail(ErrDnsFailed,
                QStringLiteral("The DNS server address \"%1\" is not an IP address").arg(m_dnsServer));
            return;
        }
        lookup->setNameserver(ns);
    }
    m_lookup = lookup;
    connect(lookup, &QDnsLookup::finished, this, &SmtpClient::onMxLookupFinished);
    note(QStringLiteral("looking up the mail exchangers of %1").arg(domain));
    armTimer();
    lookup->lookup();
}

void SmtpClient::onMxLookupFinished()
{
    QDnsLookup* lookup = m_lookup;
    if (!lookup || QObject::sender() != lookup)
        return;
    m_lookup = nullptr;
    lookup->deleteLater();
    const QString domain = lookup->name();
    const quint64 gen = m_generation;
    QList<QDnsMailExchangeRecord> records = lookup->mailExchangeRecords();
    // Qt gives exchangers of one preference in random order (so that senders share the load
    // between them); the stable sort keeps that order.
    std::stable_sort(records.begin(), records.end(),
        [](const auto& a, const auto& b) { return a.preference() < b.preference(); });
    QStringList shown;
    for (const auto& r : records)
        shown.append(QStringLiteral("%1 %2").arg(r.preference()).arg(r.exchange()));
    const bool ok = lookup->error() == QDnsLookup::NoError && !records.isEmpty();
    Q_EMIT DNSResponse(
        domain, ok ? shown.join(QLatin1String(", ")) : lookup->errorString(), ok, QVariant(++m_lookupId));
    if (gen != m_generation)
        return;
    if (ok) {
        for (const auto& r : records) {
            QString host = r.exchange();
            if (host.endsWith(QChar('.')))
                host.chop(1);
            // A null MX ("." at preference 0) says the domain takes no mail.
            if (host.isEmpty()) {
                fail(ErrDnsFailed, QStringLiteral("The domain %1 accepts no mail (null MX)").arg(domain));
                return;
            }
            m_mxHosts.append(host);
        }
        note(QStringLiteral("mail exchangers of %1: %2").arg(domain, shown.join(QLatin1String(", "))));
        lookupAddresses(m_mxHosts.value(m_mxIndex), false);
        return;
    }
    // Qt reports a name without MX records, an unknown name and a silent server alike as an
    // invalid reply; the address look-up that follows tells them apart.
    if (lookup->error() != QDnsLookup::ServerFailureError
        && lookup->error() != QDnsLookup::ServerRefusedError) {
        // No mail exchanger: the domain's own address takes the mail.
        note(QStringLiteral("no mail exchanger for %1 (%2); trying its address")
                 .arg(domain, lookup->errorString()));
        m_mxHosts = {domain};
        lookupAddresses(domain, true);
        return;
    }
    fail(ErrDnsFailed,
        QStringLiteral("DNS look-up of the mail exchangers of %1 failed: %2")
            .arg(domain, lookup->errorString()));
}

void SmtpClient::lookupAddresses(const QString& name, bool implicitMx)
{
    m_candidates.clear();
    if (m_dnsServer.isEmpty() || !QHostAddress(name).isNull()) {
        // Without a DNS server of our own the socket resolves the name as the system does.
        m_candidates.append({name, QHostAddress(name).isNull() ? QString() : name});
        connectToCandidate();
        return;
    }
    setState(StateResolving);
    m_foundAddresses.clear();
    m_addressLookupError.clear();
    startAddressLookup(QDnsLookup::A, name, implicitMx);
}

void SmtpClient::startAddressLookup(int type, const QString& name, bool implicitMx)
{
    auto* lookup = new QDnsLookup(static_cast<QDnsLookup::Type>(type), name, this);
    lookup->setNameserver(QHostAddress(m_dnsServer.trimmed()));
    lookup->setProperty("implicitMx", implicitMx);
    m_lookup = lookup;
    connect(lookup, &QDnsLookup::finished, this, &SmtpClient::onAddressLookupFinished);
    armTimer();
    lookup->lookup();
}

void SmtpClient::onAddressLookupFinished()
{
    QDnsLookup* lookup = m_lookup;
    if (!lookup || QObject::sender() != lookup)
        return;
    m_lookup = nullptr;
    lookup->deleteLater();
    const quint64 gen = m_generation;
    QStringList addresses;
    for (const auto& r : lookup->hostAddressRecords())
        addresses.append(r.value().toString());
    const bool ok = lookup->error() == QDnsLookup::NoError && !addresses.isEmpty();
    Q_EMIT DNSResponse(lookup->name(), ok ? addresses.join(QLatin1String(", ")) : lookup->errorString(), ok,
        QVariant(++m_lookupId));
    if (gen != m_generation)
        return;
    m_foundAddresses += addresses;
    if (!ok && m_addressLookupError.isEmpty())
        m_addressLookupError = lookup->errorString();
    if (lookup->type() == QDnsLookup::A) {
        // The exchanger may be reachable over IPv6 only, or over both.
        startAddressLookup(QDnsLookup::AAAA, lookup->name(), lookup->property("implicitMx").toBool());
        return;
    }
    if (!m_foundAddresses.isEmpty()) {
        for (const QString& a : std::as_const(m_foundAddresses))
            m_candidates.append({lookup->name(), a});
        m_foundAddresses.clear();
        connectToCandidate();
        return;
    }
    const QString text = QStringLiteral("DNS look-up of the address of %1 failed: %2")
                             .arg(lookup->name(), m_addressLookupError);
    if (lookup->property("implicitMx").toBool()) {
        fail(ErrDnsFailed,
            QStringLiteral("The DNS server %1 gave no mail exchanger and no address for %2 (%3)")
                .arg(m_dnsServer, lookup->name(), m_addressLookupError));
        return;
    }
    // This exchanger cannot be reached; the next one may.
    note(text);
    if (m_mxIndex + 1 < m_mxHosts.size()) {
        lookupAddresses(m_mxHosts.value(++m_mxIndex), false);
        return;
    }
    fail(ErrDnsFailed, text);
}

// ---- connection ---------------------------------------------------------------------------------------

void SmtpClient::connectToCandidate()
{
    dropSocket(false);
    const Candidate c = m_candidates.takeFirst();
    m_currentHost = c.hostName;
    m_currentAddress = c.address;
    m_currentPort = defaultPort();
    m_tlsActive = false;
    m_ehloDone = false;
    m_capabilities.clear();
    resetExchange();
    m_sslErrors.clear();
    m_in.clear();
    m_replyLines.clear();
    m_replyBytes = 0;
    m_commandBytesPending = 0;

    // A plain session never needs TLS: a plain socket spares the TLS layer's second socket and
    // its buffers on every message.
    // The plain socket of the last session is used again (it is closed and wired to this client
    // already): no socket is made, wired, cut loose and deleted for every message. Never from
    // inside one of that socket's own signals (an owner that starts the next session from its
    // handler): the socket's code still runs on when the handler returns.
    QTcpSocket* socket = nullptr;
    if (m_security == SecurityNone && m_spareSocket && QObject::sender() != m_spareSocket) {
        socket = m_spareSocket;
        m_spareSocket = nullptr;
        socket->blockSignals(false);
    } else {
        socket = MailSession::newSocket(m_security != SecurityNone, c.hostName, this, &m_sslErrors);
        MailSession::followSocket(socket, this, &SmtpClient::onSocketConnected,
            &SmtpClient::onSocketReadyRead, &SmtpClient::onSocketError, &SmtpClient::onSocketDisconnected,
            &SmtpClient::onSocketEncrypted);
        connect(socket, &QTcpSocket::bytesWritten, this, &SmtpClient::onSocketBytesWritten);
    }
    auto* ssl = qobject_cast<QSslSocket*>(socket);
    m_socket = socket;

    setState(StateConnecting);
    const quint64 gen = m_generation;
    Q_EMIT Connecting(c.hostName, m_currentPort);
    if (gen != m_generation)
        return;
    const QString target = c.address.isEmpty() ? c.hostName : c.address;
    note(QStringLiteral("connecting to ") + c.hostName
        + (c.address.isEmpty() || c.address == c.hostName ? QString()
                                                          : QStringLiteral(" [") + c.address + QChar(']'))
        + QStringLiteral(" port ") + QString::number(m_currentPort));
    armTimer();
    // A plain socket goes unbuffered: each command and the message data go straight to the system,
    // and each answer is read straight from it. A buffered socket turns its write notifier on and
    // off around every command, which costs the event loop a wake-up each time, and copies every
    // byte once more.
    m_unbuffered = ssl == nullptr;
    m_writeFailed = false;
    if (m_security == SecurityImplicitTls)
        ssl->connectToHostEncrypted(target, static_cast<quint16>(m_currentPort), c.hostName);
    else if (ssl)
        socket->connectToHost(target, static_cast<quint16>(m_currentPort));
    else
        socket->connectToHost(
            target, static_cast<quint16>(m_currentPort), QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void SmtpClient::onSocketConnected()
{
    armTimer();
    if (m_security == SecurityImplicitTls) {
        setState(StateTlsHandshake);
        return;
    }
    setState(StateConnected);
    m_expect = Expect::Greeting;
}

void SmtpClient::onSocketEncrypted()
{
    armTimer();
    m_tlsActive = true;
    note(MailSession::tlsEstablished(*tlsSocket()));
    if (m_security == SecurityImplicitTls) {
        setState(StateConnected);
        m_expect = Expect::Greeting;
        // The greeting may have arrived with the last handshake bytes.
        if (m_socket->bytesAvailable() > 0)
            onSocketReadyRead();
        return;
    }
    // STARTTLS: everything learnt before the handshake is forgotten.
    m_capabilities.clear();
    m_pipelining = false;
    setState(StateConnected);
    sendCommand("EHLO " + m_heloName.toUtf8());
    m_expect = Expect::Ehlo;
}

void SmtpClient::onSocketReadyRead()
{
    if (!m_socket)
        return;
    // Reading does not move the deadline: each answer must be complete within the time-out of
    // the command it answers, however slowly its bytes trickle in.
    bool closedByPeer = false;
    if (m_unbuffered) {
        // One read per notification: what is left makes the notifier fire again. An unbuffered
        // socket learns of the peer's close only here, and says so by nothing but its state.
        constexpr qsizetype kReadChunk = 4096;
        const qsizetype had = m_in.size();
        m_in.resize(had + kReadChunk);
        const qint64 got = m_socket->read(m_in.data() + had, kReadChunk);
        m_in.resize(had + std::max<qint64>(got, 0));
        if (got <= 0 && (got < 0 || m_socket->state() != QAbstractSocket::ConnectedState))
            closedByPeer = true;
    } else {
        m_in += m_socket->readAll();
    }
    const quint64 gen = m_generation;
    QTcpSocket* socket = m_socket;
    // What came before the close is handled first, as a buffered socket hands it over before it
    // reports the close.
    const auto handleClose = qScopeGuard([this, gen, socket, &closedByPeer] {
        if (closedByPeer && gen == m_generation && socket == m_socket)
            peerClosed();
    });
    qsizetype pos = 0;
    // Several answers may come in one read, and one answer may be split over several.
    while (gen == m_generation && socket == m_socket) {
        QByteArrayView line;
        const MailSession::LineRead read = MailSession::readLine(m_in, &pos, kMaxReplyLine, &line);
        if (read != MailSession::LineRead::Line) {
            m_in.remove(0, pos);
            if (read == MailSession::LineRead::TooLong)
                fail(ErrProtocol,
                    QStringLiteral("The server sent a line longer than %1 bytes").arg(kMaxReplyLine),
                    m_state < StateReady);
            return;
        }
        const QString text = MailSession::escapeControls(QString::fromUtf8(line));
        appendTranscript(text);
        bool numeric = line.size() >= 3;
        for (int i = 0; i < 3 && numeric; ++i)
            numeric = line[i] >= '0' && line[i] <= '9';
        if (!numeric || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
            fail(ErrProtocol, QStringLiteral("The server's answer is not SMTP: %1").arg(text.left(200)),
                m_state < StateReady);
            return;
        }
        m_replyLines.append(text);
        m_replyBytes += line.size() + 2;
        if (m_replyLines.size() > kMaxReplyLines || m_replyBytes > kMaxReplyBytes) {
            fail(ErrProtocol,
                QStringLiteral("The server's answer is longer than %1 lines or %2 bytes")
                    .arg(kMaxReplyLines)
                    .arg(kMaxReplyBytes),
                m_state < StateReady);
            return;
        }
        if (line.size() > 3 && line[3] == '-')
            continue;
        const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        const QStringList lines = std::exchange(m_replyLines, QStringList());
        m_replyBytes = 0;
        // Most answers are one line: kept as it is, without a join.
        m_lastReply = lines.size() == 1 ? lines.front() : lines.join(QStringLiteral("\r\n"));
        // What the answer's handling does to the buffer (TLS forgets it) must see only the rest.
        m_in.remove(0, pos);
        pos = 0;
        handleReply(code, lines);
    }
}

void SmtpClient::onSocketBytesWritten(qint64 bytes)
{
    if (bytesLeft(bytes))
        writeMoreData();
}

bool SmtpClient::bytesLeft(qint64 bytes)
{
    const qint64 commandPart = std::min(bytes, m_commandBytesPending);
    m_commandBytesPending -= commandPart;
    // A QUIT written behind the data is no part of it.
    const qint64 dataPart = std::min<qint64>(bytes - commandPart, dataSize() - m_dataWritten);
    if (dataPart > 0 && m_state == StateSendingData) {
        // Our own data leaving is progress: a large message on a slow line may take longer than
        // one time-out, as long as it keeps moving. The answer to its end then has a whole
        // time-out from the last byte.
        armTimer();
        m_dataWritten += dataPart;
        const quint64 gen = m_generation;
        Q_EMIT Progress(m_dataWritten, dataSize());
        return gen == m_generation;
    }
    return false;
}

void SmtpClient::onSocketError()
{
    if (!m_socket)
        return;
    const QAbstractSocket::SocketError e = m_socket->error();
    const QString qtText = m_socket->errorString();
    if (m_expect == Expect::Quit) {
        // The message's fate is settled; a close during QUIT is the normal end.
        endSession(m_lastError, m_errorText, true);
        return;
    }
    const bool beforeTransaction = m_state < StateReady;
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError:
        fail(ErrConnectionRefused,
            QStringLiteral("%1 port %2 refused the connection").arg(m_currentHost).arg(m_currentPort), true);
        return;
    case QAbstractSocket::HostNotFoundError:
        fail(ErrHostNotFound, QStringLiteral("Host %1 not found").arg(m_currentHost), true);
        return;
    case QAbstractSocket::SocketTimeoutError:
        fail(ErrTimeout, qtText, beforeTransaction);
        return;
    case QAbstractSocket::RemoteHostClosedError:
        fail(ErrConnectionReset, QStringLiteral("The server closed the connection (%1)").arg(stateText()),
            beforeTransaction);
        return;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        fail(ErrTls,
            QStringLiteral("TLS with %1 failed: %2")
                .arg(m_currentHost, MailSession::tlsFailure(m_sslErrors, qtText)),
            true);
        return;
    default:
        fail(ErrNetwork, socketErrorText(e, qtText), beforeTransaction);
        return;
    }
}

void SmtpClient::onSocketDisconnected()
{
    if (!m_socket || QObject::sender() != m_socket)
        return;
    peerClosed();
}

void SmtpClient::peerClosed()
{
    if (!m_socket)
        return;
    if (m_unbuffered && m_socket->error() != QAbstractSocket::RemoteHostClosedError
        && m_socket->error() != QAbstractSocket::UnknownSocketError && m_expect != Expect::Quit) {
        // A reset or another failure seen by the read: told as the socket's error is.
        onSocketError();
        return;
    }
    if (m_expect == Expect::Quit) {
        endSession(m_lastError, m_errorText, true);
        return;
    }
    fail(ErrConnectionReset, QStringLiteral("The server closed the connection (%1)").arg(stateText()),
        m_state < StateReady);
}

// ---- the dialogue ----------------------------------------------------------------------------------

void SmtpClient::sendCommand(const QByteArray& command, const QByteArray& shownInTranscript)
{
    if (!m_socket)
        return;
    QByteArray line;
    line.reserve(command.size() + 2);
    line.append(command).append("\r\n", 2);
    appendTranscript(QString::fromUtf8(shownInTranscript.isEmpty() ? command : shownInTranscript));
    sendLines(line);
}

void SmtpClient::sendLines(const QByteArray& lines)
{
    if (!m_socket)
        return;
    m_commandBytesPending += lines.size();
    armTimer();
    const qint64 direct = writeOut(lines.constData(), lines.size());
    // Out at once: waiting for the write notifier costs a poll round and a wake-up per command.
    if (!m_unbuffered && m_socket)
        m_socket->flush();
    if (direct > 0)
        bytesLeft(direct);
}

void SmtpClient::holdRefusal(int code, const QString& text, bool ofTheMessage)
{
    // The first refusal is the one that counts: what follows it (503 "need RCPT") is its echo.
    if (m_heldCode != 0)
        return;
    m_heldCode = code;
    m_heldText = text;
    m_heldOfTheMessage = ofTheMessage;
}

void SmtpClient::releaseHeldRefusal()
{
    const int code = m_heldCode;
    const QString text = m_heldText;
    const bool ofTheMessage = m_heldOfTheMessage;
    m_heldCode = 0;
    m_heldText.clear();
    messageRefused(code, text, ofTheMessage);
}

void SmtpClient::resetExchange()
{
    m_expect = Expect::None;
    m_inEnvelope = false;
    m_quitAhead = false;
    m_quitWritten = false;
    m_heldCode = 0;
    m_heldText.clear();
}

QSslSocket* SmtpClient::tlsSocket() const
{
    return qobject_cast<QSslSocket*>(m_socket.data());
}

void SmtpClient::note(const QString& text)
{
    appendTranscript(QStringLiteral("(") + text + QStringLiteral(")"));
}

void SmtpClient::appendTranscript(const QString& line)
{
    if (m_transcript.size() + line.size() + 2 > kMaxTranscript) {
        // Keep the latest half, from a line start.
        qsizetype cut = m_transcript.size() - kMaxTranscript / 2;
        const qsizetype nl = m_transcript.indexOf(QLatin1String("\r\n"), std::max<qsizetype>(0, cut));
        cut = nl < 0 ? m_transcript.size() : nl + 2;
        m_transcript.remove(0, cut);
        m_transcript.prepend(QStringLiteral("(earlier lines dropped)\r\n"));
    }
    m_transcript += line;
    m_transcript += QLatin1String("\r\n");
}

void SmtpClient::handleReply(int code, const QStringList& lines)
{
    // The whole answer, as the reader has just kept it.
    const QString text = m_lastReply;
    const Expect expect = m_expect;
    m_expect = Expect::None;
    const bool positive = code >= 200 && code < 400;
    switch (expect) {
    case Expect::None:
        // An answer nobody asked for: a server shutting down says 421.
        if (code == 421)
            fail(ErrServerRefused, text, m_state < StateReady);
        return;
    case Expect::Greeting:
        if (code != 220) {
            fail(ErrServerRefused, text, true);
            return;
        }
        sendCommand("EHLO " + m_heloName.toUtf8());
        m_expect = Expect::Ehlo;
        return;
    case Expect::Ehlo:
        if (code == 250) {
            m_capabilities.clear();
            for (int i = 1; i < lines.size(); ++i)
                m_capabilities.append(lines[i].mid(4).trimmed());
            m_pipelining = std::any_of(m_capabilities.begin(), m_capabilities.end(), [](const QString& c) {
                return c.compare(QLatin1String("PIPELINING"), Qt::CaseInsensitive) == 0;
            });
            m_ehloDone = true;
            afterEhlo();
            return;
        }
        if (code >= 500 && !m_tlsActive) {
            // An old server without extensions: HELO, if nothing that needs EHLO is asked for.
            if (m_security == SecurityStartTls) {
                fail(ErrTlsUnavailable,
                    QStringLiteral("STARTTLS is required but the server does not know EHLO: %1").arg(text),
                    true);
                return;
            }
            if (m_auth != AuthNone) {
                fail(ErrAuthUnsupported,
                    QStringLiteral("Authentication is required but the server does not know EHLO: %1")
                        .arg(text),
                    true);
                return;
            }
            sendCommand("HELO " + m_heloName.toUtf8());
            m_expect = Expect::Helo;
            return;
        }
        fail(ErrServerRefused, text, true);
        return;
    case Expect::Helo:
        if (code != 250) {
            fail(ErrServerRefused, text, true);
            return;
        }
        m_capabilities.clear();
        m_pipelining = false;
        sessionReady();
        return;
    case Expect::StartTls:
        if (code != 220) {
            fail(ErrTlsUnavailable, QStringLiteral("The server refused STARTTLS: %1").arg(text), true);
            return;
        }
        // Whatever came with the 220 was sent before TLS: taking it as an answer later would
        // let a man in the middle speak inside the protected session.
        if (!m_in.isEmpty()) {
            note(QStringLiteral("%1 bytes sent before TLS discarded").arg(m_in.size()));
            m_in.clear();
        }
        setState(StateTlsHandshake);
        armTimer();
        tlsSocket()->startClientEncryption();
        return;
    case Expect::AuthPlain:
    case Expect::AuthLoginPassword:
    case Expect::AuthCramResponse:
        if (code != 235) {
            failWithQuit(ErrAuthFailed, text);
            return;
        }
        sessionReady();
        return;
    case Expect::AuthLoginStart:
        if (code != 334) {
            failWithQuit(ErrAuthFailed, text);
            return;
        }
        sendCommand(m_login.toUtf8().toBase64(), mask().toLatin1());
        m_expect = Expect::AuthLoginUser;
        return;
    case Expect::AuthLoginUser:
        if (code != 334) {
            failWithQuit(ErrAuthFailed, text);
            return;
        }
        sendCommand(m_password.toUtf8().toBase64(), mask().toLatin1());
        m_expect = Expect::AuthLoginPassword;
        return;
    case Expect::AuthCramStart: {
        if (code != 334) {
            failWithQuit(ErrAuthFailed, text);
            return;
        }
        const QByteArray challenge = QByteArray::fromBase64(lines.value(0).mid(4).trimmed().toLatin1());
        const QByteArray digest =
            QMessageAuthenticationCode::hash(challenge, m_password.toUtf8(), QCryptographicHash::Md5).toHex();
        sendCommand((m_login.toUtf8() + ' ' + digest).toBase64(), mask().toLatin1());
        m_expect = Expect::AuthCramResponse;
        return;
    }
    case Expect::Mail:
        // Any 2xx is a success (servers answer 250, 251 or 252); the rest refuse the message.
        if (m_inEnvelope) {
            // RCPT and DATA are on their way already: each has its answer coming.
            if (code / 100 != 2)
                holdRefusal(code, text, false);
            // Each answer gets its own time: a slow server may answer them one by one.
            armTimer();
            m_expect = Expect::Rcpt;
            return;
        }
        if (code / 100 != 2) {
            messageRefused(code, text, false);
            return;
        }
        sendCommand("RCPT TO:<" + m_recipient.toUtf8() + ">");
        m_expect = Expect::Rcpt;
        return;
    case Expect::Rcpt:
        if (m_inEnvelope) {
            if (code / 100 != 2)
                holdRefusal(code, text, true);
            armTimer();
            m_expect = Expect::Data;
            return;
        }
        if (code / 100 != 2) {
            messageRefused(code, text, true);
            return;
        }
        sendCommand("DATA");
        m_expect = Expect::Data;
        return;
    case Expect::Data:
        if (m_inEnvelope) {
            m_inEnvelope = false;
            if (m_heldCode != 0) {
                if (code == 354) {
                    // The server takes DATA although the envelope was refused: a lone "." ends
                    // what it waits for, and there is no recipient to deliver it to.
                    appendTranscript(QStringLiteral("."));
                    sendLines(QByteArrayLiteral(".\r\n"));
                    m_expect = Expect::DataAbort;
                    return;
                }
                releaseHeldRefusal();
                return;
            }
        }
        if (code != 354) {
            messageRefused(code, text, true);
            return;
        }
        sendData();
        return;
    case Expect::DataEnd:
        if (code / 100 != 2) {
            messageRefused(code, text, true);
            return;
        }
        messageAccepted();
        return;
    case Expect::DataAbort:
        releaseHeldRefusal();
        return;
    case Expect::Rset:
        m_outcomeReported = false;
        setState(StateReady);
        return;
    case Expect::Quit:
        endSession(m_lastError, m_errorText, true);
        return;
    }
    Q_UNUSED(positive);
}

void SmtpClient::afterEhlo()
{
    if (m_security != SecurityNone && m_security != SecurityImplicitTls && !m_tlsActive) {
        const bool offered = std::any_of(m_capabilities.begin(), m_capabilities.end(),
            [](const QString& c) { return c.compare(QLatin1String("STARTTLS"), Qt::CaseInsensitive) == 0; });
        if (!offered && m_security == SecurityStartTlsIfOffered) {
            if (m_auth != AuthNone)
                startAuth();
            else
                sessionReady();
            return;
        }
        if (!offered) {
            // Never fall back to plain text when TLS was asked for: nothing more is sent.
            fail(ErrTlsUnavailable,
                QStringLiteral("The server %1 does not offer STARTTLS").arg(m_currentHost), true);
            return;
        }
        sendCommand("STARTTLS");
        m_expect = Expect::StartTls;
        return;
    }
    if (m_auth != AuthNone) {
        startAuth();
        return;
    }
    sessionReady();
}

void SmtpClient::startAuth()
{
    QStringList offered;
    for (const QString& c : m_capabilities) {
        if (c.startsWith(QLatin1String("AUTH"), Qt::CaseInsensitive) && c.size() > 4
            && (c.at(4) == QChar(' ') || c.at(4) == QChar('=')))
            offered += c.mid(5).toUpper().split(QChar(' '), Qt::SkipEmptyParts);
    }
    const QString mech = m_auth == AuthPlain ? QStringLiteral("PLAIN")
        : m_auth == AuthLogin                ? QStringLiteral("LOGIN")
                                             : QStringLiteral("CRAM-MD5");
    if (!offered.contains(mech)) {
        failWithQuit(ErrAuthUnsupported,
            QStringLiteral("The server does not offer AUTH %1 (it offers: %2)")
                .arg(mech, offered.isEmpty() ? QStringLiteral("none") : offered.join(QChar(' '))));
        return;
    }
    setState(StateAuthenticating);
    switch (m_auth) {
    case AuthPlain: {
        const QByteArray token =
            (QByteArray(1, '\0') + m_login.toUtf8() + QByteArray(1, '\0') + m_password.toUtf8()).toBase64();
        sendCommand("AUTH PLAIN " + token, "AUTH PLAIN " + mask().toLatin1());
        m_expect = Expect::AuthPlain;
        return;
    }
    case AuthLogin:
        sendCommand("AUTH LOGIN");
        m_expect = Expect::AuthLoginStart;
        return;
    default:
        sendCommand("AUTH CRAM-MD5");
        m_expect = Expect::AuthCramStart;
        return;
    }
}

void SmtpClient::sessionReady()
{
    setState(StateReady);
    const quint64 gen = m_generation;
    Q_EMIT Connected(m_capabilities.join(QStringLiteral(", ")));
    if (gen != m_generation)
        return;
    if (m_op == Op::Send) {
        startTransaction();
        return;
    }
    m_op = Op::None;
    m_deadline.stop();
    Q_EMIT Done(0, QString());
}

void SmtpClient::startTransaction()
{
    m_op = Op::Send;
    setState(StateWorking);
    const QByteArray mail = "MAIL FROM:<" + m_sender.toUtf8() + ">";
    if (!m_pipelining) {
        sendCommand(mail);
        m_expect = Expect::Mail;
        return;
    }
    // The whole envelope in one write: one round trip where there were three. Every answer is
    // still read and checked, in order.
    const QByteArray rcpt = "RCPT TO:<" + m_recipient.toUtf8() + ">";
    QByteArray lines;
    lines.reserve(mail.size() + rcpt.size() + 10);
    lines.append(mail).append("\r\n", 2).append(rcpt).append("\r\n", 2).append("DATA\r\n", 6);
    appendTranscript(QString::fromUtf8(mail));
    appendTranscript(QString::fromUtf8(rcpt));
    appendTranscript(QStringLiteral("DATA"));
    m_heldCode = 0;
    m_inEnvelope = true;
    m_expect = Expect::Mail;
    sendLines(lines);
}

void SmtpClient::sendData()
{
    // A connection that sends the same message again (the queue's usual case) stuffs it once.
    m_dataTail.clear();
    if (m_messageStuffed) {
        m_data = m_message;
        m_dataTail = m_messageTail;
    } else if (m_stuffedFrom.constData() != m_message.constData() || m_stuffedFrom.size() != m_message.size()
        || m_data.isEmpty()) {
        m_data = SmtpData::stuffed(m_message);
        m_stuffedFrom = m_message;
    }
    m_dataQueued = 0;
    m_dataWritten = 0;
    // A session for this one message says goodbye in the same write as the message's end: the
    // server answers the "." first, and the outcome is read from that answer as ever.
    m_quitAhead = m_pipelining && m_sessionForSend;
    m_quitWritten = false;
    setState(StateSendingData);
    appendTranscript(
        QStringLiteral("(message data, ") + QString::number(dataSize()) + QStringLiteral(" bytes)"));
    m_expect = Expect::DataEnd;
    writeMoreData();
    // Out at once, as the commands are: waiting for the write notifier costs a loop round per
    // message. What does not fit now goes on through the notifier.
    if (m_socket && !m_unbuffered)
        m_socket->flush();
}

void SmtpClient::writeMoreData()
{
    // Never nested: the progress a write reports may come back here.
    if (!m_socket || m_writingData)
        return;
    m_writingData = true;
    const auto done = qScopeGuard([this] { m_writingData = false; });
    QTcpSocket* const socket = m_socket;
    const quint64 gen = m_generation;
    // Hand the data over in chunks, so that a large message never sits in the socket twice.
    const qint64 total = dataSize();
    while (socket == m_socket && gen == m_generation && !m_writeFailed && m_dataQueued < total
        && socket->bytesToWrite() < kWriteChunk) {
        // A chunk never spans the two parts of the data.
        const bool inHead = m_dataQueued < m_data.size();
        const char* const from = inHead ? m_data.constData() + m_dataQueued
                                        : m_dataTail.constData() + (m_dataQueued - m_data.size());
        const qint64 n = std::min<qint64>(kWriteChunk, (inHead ? m_data.size() : total) - m_dataQueued);
        qint64 direct = 0;
        if (m_quitAhead && m_dataQueued + n == total) {
            appendTranscript(QStringLiteral("QUIT"));
            m_quitWritten = true;
            if (m_unbuffered) {
                // Handed to the system together, without copying the message's end behind it.
                direct = writeOutPair(from, n, "QUIT\r\n", 6);
            } else {
                QByteArray last;
                last.reserve(n + 6);
                last.append(from, n).append("QUIT\r\n", 6);
                direct = writeOut(last.constData(), last.size());
            }
        } else {
            direct = writeOut(from, n);
        }
        if (direct < 0)
            return;
        m_dataQueued += n;
        if (direct > 0)
            bytesLeft(direct);
    }
}

qint64 SmtpClient::writeOut(const char* data, qint64 size)
{
    if (!m_socket || m_writeFailed)
        return -1;
    const qint64 queuedBefore = m_socket->bytesToWrite();
    if (m_socket->write(data, size) < 0) {
        // An unbuffered socket reports a failed write by its result alone; the failure is handled
        // once the caller is out of its step, as a buffered socket's signal would come.
        m_writeFailed = true;
        QMetaObject::invokeMethod(
            this,
            [this, gen = m_generation, socket = m_socket.data()] {
                if (gen == m_generation && socket == m_socket)
                    onSocketError();
            },
            Qt::QueuedConnection);
        return -1;
    }
    // What an unbuffered socket took at once is not reported by bytesWritten(); the rest, held
    // in its buffer, is, once it leaves.
    return m_unbuffered ? size - (m_socket->bytesToWrite() - queuedBefore) : 0;
}

qint64 SmtpClient::writeOutPair(const char* first, qint64 firstSize, const char* second, qint64 secondSize)
{
    if (!m_socket || m_writeFailed)
        return -1;
    const qintptr fd = m_socket->socketDescriptor();
    if (!m_unbuffered || fd < 0 || m_socket->bytesToWrite() > 0
        || m_socket->state() != QAbstractSocket::ConnectedState) {
        // Behind bytes the socket holds (or without a descriptor) the parts go through it in order.
        const qint64 a = writeOut(first, firstSize);
        if (a < 0)
            return -1;
        const qint64 b = writeOut(second, secondSize);
        return b < 0 ? -1 : a + b;
    }
    // One call for both parts, as one write of the two joined would be; without the signal a
    // peer's close would raise, as the socket's own writes are made.
    iovec parts[2] = {
        {const_cast<char*>(first), size_t(firstSize)}, {const_cast<char*>(second), size_t(secondSize)}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    ssize_t taken;
    do {
        taken = ::sendmsg(int(fd), &message, MSG_NOSIGNAL);
    } while (taken < 0 && errno == EINTR);
    // A failure is left to the socket's own write of the rest, which reports it as it always does.
    if (taken < 0)
        taken = 0;
    qint64 direct = taken;
    // What the system did not take goes to the socket, which holds it and writes it as it can.
    if (taken < firstSize) {
        const qint64 a = writeOut(first + taken, firstSize - taken);
        if (a < 0)
            return -1;
        direct += a;
        taken = firstSize;
    }
    if (taken < firstSize + secondSize) {
        const qint64 b = writeOut(second + (taken - firstSize), firstSize + secondSize - taken);
        if (b < 0)
            return -1;
        direct += b;
    }
    return direct;
}

void SmtpClient::messageRefused(int code, const QString& text, bool ofTheMessage)
{
    m_lastError = ErrMessageRefused;
    m_errorText = text;
    m_refusalCode = ofTheMessage ? code : 0;
    m_outcomeReported = true;
    setState(StateReady);
    const quint64 gen = m_generation;
    m_deadline.stop();
    Q_EMIT Done(ErrMessageRefused, text);
    if (gen != m_generation || m_state != StateReady)
        return;
    quitOrStayReady();
}

void SmtpClient::messageAccepted()
{
    m_lastError = 0;
    m_errorText.clear();
    // In direct delivery the host setting then names the exchanger that took the message.
    if (m_direct)
        m_host = m_currentHost;
    m_outcomeReported = true;
    setState(StateReady);
    const quint64 gen = m_generation;
    m_deadline.stop();
    Q_EMIT Done(0, QString());
    if (gen != m_generation || m_state != StateReady)
        return;
    quitOrStayReady();
}

void SmtpClient::quitOrStayReady()
{
    if (m_sessionForSend) {
        setState(StateWorking);
        if (!m_quitWritten)
            sendCommand("QUIT");
        m_expect = Expect::Quit;
        // The outcome is known: a server that does not answer QUIT is not waited for long.
        m_deadline.restart(std::max(1, std::min(m_quitTimeoutMs, effectiveTimeoutMs())));
        return;
    }
    m_op = Op::None;
    if (m_lastError == 0) {
        m_outcomeReported = false;
        return;
    }
    // Leave the open connection without a half transaction.
    setState(StateWorking);
    sendCommand("RSET");
    m_expect = Expect::Rset;
}

// ---- endings -------------------------------------------------------------------------------------

void SmtpClient::fail(int code, const QString& text, bool canTryNext)
{
    m_deadline.stop();
    if (m_heldCode != 0 && !m_outcomeReported) {
        // The envelope was refused before the trouble: that refusal is the message's outcome.
        m_lastError = ErrMessageRefused;
        m_errorText = m_heldText;
        m_refusalCode = m_heldOfTheMessage ? m_heldCode : 0;
        m_heldCode = 0;
        m_heldText.clear();
        m_inEnvelope = false;
        m_outcomeReported = true;
        const quint64 gen = m_generation;
        setState(StateReady);
        if (gen != m_generation)
            return;
        Q_EMIT Done(ErrMessageRefused, m_errorText);
        if (gen != m_generation || m_state != StateReady)
            return;
        note(text);
        endSession(m_lastError, m_errorText, true);
        return;
    }
    if (m_outcomeReported) {
        // Trouble while leaving (QUIT or RSET unanswered, garbage, a dropped connection) ends
        // the session, but the message's outcome stands and is not reported a second time.
        note(text);
        endSession(m_lastError, m_errorText, true);
        return;
    }
    if (canTryNext && m_op != Op::None && (m_direct || !m_candidates.isEmpty())) {
        note(text);
        if (!m_candidates.isEmpty()) {
            connectToCandidate();
            return;
        }
        if (m_mxIndex + 1 < m_mxHosts.size()) {
            dropSocket(false);
            lookupAddresses(m_mxHosts.value(++m_mxIndex), false);
            return;
        }
    }
    if (code == ErrDnsFailed && m_state == StateResolving) {
        // A failed look-up is a completion in state 1.
        m_lastError = code;
        m_errorText = text;
        const quint64 gen = m_generation;
        Q_EMIT Done(code, text);
        if (gen != m_generation || m_state != StateResolving)
            return;
        endSession(code, text, true);
        return;
    }
    endSession(code, text, false);
}

void SmtpClient::failWithQuit(int code, const QString& text)
{
    // The server is still talking to us: take leave properly, then close once QUIT is out.
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        sendCommand("QUIT");
        m_quitSent = true;
    }
    fail(code, text);
}

void SmtpClient::endSession(int code, const QString& text, bool completionReported)
{
    m_deadline.stop();
    m_lastError = code;
    m_errorText = text;
    // A QUIT written behind the data does not make a failure graceful: a close that lets the
    // buffered rest of the message out could deliver a message already reported as failed.
    dropSocket(m_expect == Expect::Quit || completionReported || m_quitSent);
    m_quitSent = false;
    resetExchange();
    const Op op = m_op;
    m_op = Op::None;
    const quint64 gen = ++m_generation;
    Q_EMIT Disconnected(code, text);
    if (gen != m_generation || m_state == StateDisconnected)
        return;
    // Completions already reported (accepted or refused message, failed look-up) are not
    // reported again.
    if (code != 0 && op != Op::None && !completionReported) {
        Q_EMIT Done(code, text);
        if (gen != m_generation || m_state == StateDisconnected)
            return;
    }
    setState(StateDisconnected);
}

void SmtpClient::dropSocket(bool graceful)
{
    if (!m_socket)
        return;
    QTcpSocket* s = m_socket;
    m_socket = nullptr;
    // Only a socket that got as far as its connection, and whose writes never failed, is kept: one
    // dropped while it still looked its host up or connected may yet get that step's result, which
    // would then take the next session to the old host's addresses, and a failed write has an
    // error report on its way.
    if (!m_spareSocket && !qobject_cast<QSslSocket*>(s) && s->bytesToWrite() == 0
        && s->state() == QAbstractSocket::ConnectedState && !m_writeFailed) {
        // A plain socket with nothing left to write closes at once, as below, and is kept, silent,
        // for the next session. A TLS socket is never kept: each session starts its TLS afresh.
        s->blockSignals(true);
        if (graceful && s->state() == QAbstractSocket::ConnectedState)
            s->disconnectFromHost();
        else
            s->abort();
        if (s->state() == QAbstractSocket::UnconnectedState) {
            m_spareSocket = s;
            return;
        }
        // Still closing after all: it goes as a socket with a goodbye to write does.
        s->blockSignals(false);
        s->disconnect(this);
        const QPointer<QTcpSocket> guard(s);
        connect(s, &QTcpSocket::disconnected, s, [guard] {
            if (guard)
                guard->deleteLater();
        });
        QTimer::singleShot(5000, s, [guard] {
            if (guard)
                guard->deleteLater();
        });
        return;
    }
    s->disconnect(this);
    // Let a written QUIT leave, then the socket goes. With nothing left to write it closes at
    // once; else a bound covers a peer that never reads (no timer per ended session: the queue
    // ends thousands a minute). The socket's own events retire it, so nothing outlives it.
    MailSession::closeSocket(s, graceful, s, [](QTcpSocket* gone) {
        if (gone)
            gone->deleteLater();
    });
}
