#pragma once

// One running copy of the program per user. The copy that holds the per-user lock file is the
// running copy; it listens on a per-user local socket beside the lock, through which a later
// start asks it to come to the front ("ACTIVATE") or rings it ("RING": a request waits in the
// settings). Each request is one line, answered "OK". Both live in the user's private temporary folder
// (mode 0700); a connection from another user is refused by its peer credentials as well.
//
// A restart passes the rule with a one-shot token: the ending copy writes a random token to a
// private file and gives it to the new copy on its command line; the new copy that presents the
// same token (the file is removed as it is read) waits, for a bounded time, for the old copy to
// let go of the lock instead of ending.

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // `folder` empty: the user's private temporary folder (modGetDirs::fReturnTempDir).
    explicit SingleInstance(const QString& folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    QString folder() const { return m_folder; }
    QString lockPath() const;
    QString socketPath() const;
    QString tokenPath() const;

    // Takes the lock when no living copy holds it (a lock left by a copy that died is taken over),
    // then removes a socket file left behind and listens. True when this is the running copy.
    bool tryAcquire();
    // The same, retried every 100 ms for at most `timeoutMs` while the event loop runs.
    bool acquireWithin(int timeoutMs);
    bool isRunningCopy() const { return m_listening; }
    // Stops listening and lets go of the lock (before a restart, or at the end).
    void release();

    // Sends one request to the running copy and waits, at most `timeoutMs`, for its answer.
    // True when the running copy acknowledged it; false when none runs or it did not answer.
    bool sendRing(int timeoutMs = 5000);
    bool sendActivate(int timeoutMs = 5000);

    // Writes a new one-shot restart token (private file, replaced when present) and returns it;
    // empty when it could not be written.
    QString issueRestartToken();
    // True when `token` is the one written by issueRestartToken. The token file is removed in
    // every case, so a token opens the way once.
    bool consumeRestartToken(const QString& token);

    // True when the peer of the connected local socket `fd` runs as this process's user.
    static bool peerIsSameUser(qintptr fd);

    // The longest request line accepted.
    static constexpr int MaxRequestBytes = 16 * 1024;

Q_SIGNALS:
    void ringReceived();
    void activateRequested();

private:
    bool listen();
    void onNewConnection();
    void handleRequest(QLocalSocket* socket);
    bool send(const QByteArray& request, int timeoutMs);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    bool m_listening = false;
};
