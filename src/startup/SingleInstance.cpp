/*
 * Decides by a lock file which process is the running copy, and carries one-line requests from
 * later starts to it over a local socket. tryAcquire() takes the lock and then opens the socket;
 * onNewConnection() checks the peer and handleRequest() answers the line and emits the matching
 * signal. On the other side send() connects, writes and waits in a bounded local event loop. The
 * restart token is a separate small file in the same folder, written by the ending copy and
 * removed by the one that reads it.
 */
#include "SingleInstance.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTimer>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include "ErrorTrap.h"
#include "SpecialFolders.h"

namespace {

const QByteArray kRing = QByteArrayLiteral("RING");
const QByteArray kActivate = QByteArrayLiteral("ACTIVATE");
const QByteArray kAck = QByteArrayLiteral("OK\n");

// Runs the event loop until `done` or the bound; the loop quits when `done` turns true through
// the connections the caller made.
void runBounded(QEventLoop& loop, int timeoutMs)
{
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(timeoutMs);
    // User input stays queued while this waits, but timers and sockets are still served.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_folder(folder.isEmpty() ? modGetDirs::fReturnTempDir() : folder)
{
    // Keeps the built paths free of double slashes: "/a/b//" becomes "/a/b", while "/" alone stays
    // as it is.
    while (m_folder.endsWith(QLatin1Char('/')) && m_folder.size() > 1) {
        m_folder.chop(1);
    }
}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::lockPath() const
{
    return m_folder + QStringLiteral("/velmora2.lock");
}

QString SingleInstance::socketPath() const
{
    return m_folder + QStringLiteral("/velmora2.sock");
}

QString SingleInstance::tokenPath() const
{
    return m_folder + QStringLiteral("/velmora2.restart");
}

bool SingleInstance::tryAcquire()
{
    VBW_PROC("SingleInstance", "tryAcquire");
    // Makes repeated calls harmless: a copy that already holds the lock does not lock or listen
    // again.
    if (m_listening) {
        return true;
    }
    if (m_folder.isEmpty() || !modGetDirs::isPrivateFolder(m_folder)) {
        // Without a private folder no other copy can be found either: this one runs alone.
        return false;
    }
    if (!m_lock) {
        m_lock = std::make_unique<QLockFile>(lockPath());
        // A copy may run for weeks: only a holder that no longer lives makes the lock stale.
        m_lock->setStaleLockTime(0);
    }
    // A zero timeout means a single try without blocking; waiting is left to acquireWithin().
    if (!m_lock->tryLock(0)) {
        return false;
    }
    return listen();
}

bool SingleInstance::acquireWithin(int timeoutMs)
{
    if (tryAcquire()) {
        return true;
    }
    QEventLoop loop;
    QTimer retry;
    retry.setInterval(100);
    QObject::connect(&retry, &QTimer::timeout, &loop, [this, &loop]() {
        // With a bound of 15000 ms this gives about 150 tries; the first success ends the loop
        // early.
        if (tryAcquire()) {
            loop.quit();
        }
    });
    retry.start();
    runBounded(loop, timeoutMs);
    // Tells a successful retry from an expired bound, since both end the loop.
    return m_listening;
}

bool SingleInstance::listen()
{
    // We hold the lock, so a socket file that is there belongs to a copy that died.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(8);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    if (!m_server->listen(socketPath())) {
        // The lock alone still keeps other copies out; they cannot hand requests over.
        delete m_server;
        m_server = nullptr;
    }
    // Set even when the socket could not be opened, so this flag means "holds the lock" and
    // m_server may be null beside it.
    m_listening = true;
    return true;
}

void SingleInstance::release()
{
    // The server is closed while the lock is still held: closing removes the socket file, which
    // after the unlock could already be the next copy's.
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lock && m_lock->isLocked()) {
        m_lock->unlock();
    }
    m_listening = false;
}

bool SingleInstance::peerIsSameUser(qintptr fd)
{
    struct ucred cred
    {
    };
    socklen_t len = sizeof(cred);
    // The kernel supplies these credentials, not the peer's own data; a failed or short answer
    // counts as another user.
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0
        || len != sizeof(cred)) {
        return false;
    }
    return cred.uid == ::geteuid();
}

void SingleInstance::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        if (!socket) {
            break;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A client that never finishes its line is dropped.
        QTimer::singleShot(5000, socket, [socket]() { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { handleRequest(socket); });
        // Bytes that arrived before the connection above was made may raise no further readyRead,
        // so they are handled here.
        if (socket->bytesAvailable() > 0) {
            handleRequest(socket);
        }
    }
}

void SingleInstance::handleRequest(QLocalSocket* socket)
{
    // An unfinished line stays in the socket's buffer until more data comes; over 16384 bytes
    // without a line end drop the client.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > MaxRequestBytes) {
            socket->abort();
        }
        return;
    }
    // The extra byte leaves room for the line end, so a request of exactly MaxRequestBytes is
    // still read whole.
    QByteArray line = socket->readLine(MaxRequestBytes + 1);
    if (line.endsWith('\n')) {
        line.chop(1);
    }
    // Answered before the signals go out, so the sender does not wait for the connected slots.
    // Unknown requests get the same answer and are then ignored.
    socket->write(kAck);
    socket->flush();
    socket->disconnectFromServer();

    if (line == kActivate) {
        Q_EMIT activateRequested();
    } else if (line == kRing) {
        Q_EMIT ringReceived();
    }
}

bool SingleInstance::send(const QByteArray& request, int timeoutMs)
{
    if (m_folder.isEmpty() || !QFileInfo::exists(socketPath())) {
        return false;
    }
    QLocalSocket socket;
    QEventLoop loop;
    QByteArray answer;
    bool finished = false;
    connect(&socket, &QLocalSocket::connected, &loop, [&]() { socket.write(request + '\n'); });
    connect(&socket, &QLocalSocket::readyRead, &loop, [&]() {
        answer += socket.readAll();
        if (answer.contains('\n')) {
            finished = true;
            loop.quit();
        }
    });
    connect(&socket, &QLocalSocket::errorOccurred, &loop, [&]() {
        finished = true;
        loop.quit();
    });
    connect(&socket, &QLocalSocket::disconnected, &loop, [&]() {
        // Picks up an answer that arrived together with the disconnect.
        if (socket.isOpen()) {
            answer += socket.readAll();
        }
        finished = true;
        loop.quit();
    });
    socket.connectToServer(socketPath());
    // Connecting can fail inside connectToServer(); a quit() before exec() has no effect, so
    // without this test the loop would run for the whole timeout.
    if (!finished) {
        runBounded(loop, timeoutMs);
    }
    // Cut before abort(), which can emit signals again; the handlers use locals of this call.
    QObject::disconnect(&socket, nullptr, &loop, nullptr);
    socket.abort();
    // After a timeout or an error without data the answer is empty, which gives false.
    return answer.startsWith(kAck.trimmed());
}

bool SingleInstance::sendRing(int timeoutMs)
{
    return send(kRing, timeoutMs);
}

bool SingleInstance::sendActivate(int timeoutMs)
{
    return send(kActivate, timeoutMs);
}

QString SingleInstance::issueRestartToken()
{
    if (m_folder.isEmpty() || !modGetDirs::isPrivateFolder(m_folder)) {
        return QString();
    }
    // Two 64-bit random numbers in hex, without leading zeros, so the token has at most 32 digits
    // and its length varies.
    const QString token = QString::fromLatin1(QByteArray::number(QRandomGenerator::system()->generate64(), 16)
        + QByteArray::number(QRandomGenerator::system()->generate64(), 16));
    // The text goes to a temporary file that replaces the old one on commit(), so a reader does
    // not find half a token.
    QSaveFile f(tokenPath());
    if (!f.open(QIODevice::WriteOnly)) {
        return QString();
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(token.toLatin1());
    if (!f.commit()) {
        return QString();
    }
    return token;
}

bool SingleInstance::consumeRestartToken(const QString& token)
{
    if (m_folder.isEmpty()) {
        return false;
    }
    QFile f(tokenPath());
    QByteArray stored;
    if (f.open(QIODevice::ReadOnly)) {
        stored = f.read(256).trimmed();
        f.close();
    }
    // Removed before the comparison, so a wrong token, or the empty one RestartProgram passes
    // after a failed start, voids the stored one too.
    QFile::remove(tokenPath());
    return !token.isEmpty() && !stored.isEmpty() && stored == token.toLatin1();
}
