/*
 * Checks that one copy runs per folder, that a later copy can message it, that a restart token
 * works once, and that a peer's user is recognised. In most tests several SingleInstance objects
 * on one new folder, all in this process, play the old and the new copy, and what one does must
 * show in the other. Messages arrive as signals, so the tests watch them with QSignalSpy and give
 * the event loop time. The last test needs a second user, so it forks a child that changes its
 * user ID and connects to a plain local server.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SingleInstance.h"
#include "StartupTestSupport.h"
#include "TestEnvironment.h"

namespace {

QString privateFolder()
{
    const QString f = TestEnvironment::newFolder("private");
    QFile::setPermissions(f, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return f;
}

TEST(SingleInstance, OneRunningCopyPerFolderUntilItLetsGo)
{
    const QString folder = privateFolder();
    SingleInstance first(folder);
    // Both objects live in one process, so the lock must tell objects apart; one owned by the
    // process, as with fcntl, would let the second in.
    SingleInstance second(folder);
    ASSERT_TRUE(first.tryAcquire());
    EXPECT_TRUE(first.isRunningCopy());
    EXPECT_TRUE(QFileInfo::exists(first.socketPath()));
    EXPECT_FALSE(second.tryAcquire());
    first.release();
    EXPECT_TRUE(second.tryAcquire());
}

TEST(SingleInstance, RefusesAFolderOthersCanEnter)
{
    const QString folder = TestEnvironment::newFolder("open");
    // Set after the folder is made, because a mode given at creation would be cut by the umask.
    QFile::setPermissions(folder,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
            | QFileDevice::ExeOther | QFileDevice::WriteOther);
    SingleInstance inst(folder);
    // The folder is tightened to the owner, then used.
    EXPECT_TRUE(inst.tryAcquire());
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
}

TEST(SingleInstance, StaleSocketFileIsReplaced)
{
    const QString folder = privateFolder();
    SingleInstance inst(folder);
    // A plain file with no listener behind it: binding to the path fails while it exists, so
    // acquiring has to remove it first.
    StartupTest::writeFile(inst.socketPath(), "left behind by a copy that died");
    ASSERT_TRUE(inst.tryAcquire());
    SingleInstance client(folder);
    QSignalSpy spy(&inst, &SingleInstance::activateRequested);
    EXPECT_TRUE(client.sendActivate());
    // The signal may already have come during the send; wait() alone would then look for another
    // one and time out.
    EXPECT_TRUE(spy.count() == 1 || spy.wait(2000));
}

TEST(SingleInstance, RingReachesTheRunningCopyAndNothingElseDoes)
{
    const QString folder = privateFolder();
    SingleInstance running(folder);
    ASSERT_TRUE(running.tryAcquire());
    QSignalSpy rings(&running, &SingleInstance::ringReceived);
    QSignalSpy activations(&running, &SingleInstance::activateRequested);

    SingleInstance later(folder);
    EXPECT_TRUE(later.sendRing());
    ASSERT_TRUE(rings.count() == 1 || rings.wait(2000));
    // Read after the ring has arrived, so a message wrongly taken for an activation would show
    // here.
    EXPECT_EQ(activations.count(), 0);

    running.release();
    EXPECT_FALSE(later.sendRing(500));
}

TEST(SingleInstance, RestartTokenOpensTheWayOnce)
{
    const QString folder = privateFolder();
    SingleInstance old(folder);
    const QString token = old.issueRestartToken();
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(
        QFileInfo(old.tokenPath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    SingleInstance fresh(folder);
    // The wrong token starts with the whole right one, so a comparison of the beginning alone
    // would accept it.
    EXPECT_FALSE(fresh.consumeRestartToken(token + "0"));
    // A wrong token burns the file too: guessing gives one try.
    EXPECT_FALSE(fresh.consumeRestartToken(token));

    const QString second = old.issueRestartToken();
    EXPECT_NE(second, token);
    EXPECT_TRUE(fresh.consumeRestartToken(second));
    EXPECT_FALSE(fresh.consumeRestartToken(second));
    // No token is outstanding now, and an empty one must not match that absence.
    EXPECT_FALSE(fresh.consumeRestartToken(QString()));

    // Only the token issued last is good: a new one voids the one before it.
    const QString superseded = old.issueRestartToken();
    const QString last = old.issueRestartToken();
    ASSERT_FALSE(last.isEmpty());
    EXPECT_FALSE(fresh.consumeRestartToken(superseded));
    // This one was good until the wrong try just before used it up.
    EXPECT_FALSE(fresh.consumeRestartToken(last));
}

TEST(SingleInstance, AcquireWithinWaitsForTheOldCopy)
{
    const QString folder = privateFolder();
    auto* old = new SingleInstance(folder);
    ASSERT_TRUE(old->tryAcquire());
    // The timer fires only from this thread's event loop, so acquireWithin must process events
    // while it waits; a blocking wait would hold the release back until the limit passed.
    QTimer::singleShot(300, [old]() { old->release(); });
    SingleInstance fresh(folder);
    EXPECT_TRUE(fresh.acquireWithin(10000));
    delete old;

    SingleInstance third(folder);
    EXPECT_FALSE(third.acquireWithin(300));
}

TEST(SingleInstance, PeerCredentialsTellUsersApart)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_TRUE(SingleInstance::peerIsSameUser(fds[0]));
    ::close(fds[0]);
    ::close(fds[1]);
    // Credentials cannot be read from an invalid descriptor, and that must count as a different
    // user.
    EXPECT_FALSE(SingleInstance::peerIsSameUser(-1));
}

// A request from another user never reaches the running copy. Needs root, to connect as nobody.
TEST(SingleInstance, RequestOfAnotherUserIsDropped)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    // A folder another user can enter, so the peer check itself is what refuses.
    const QString folder = TestEnvironment::newFolder("shared");
    QLocalServer server;
    // World access has to be set before listen() to take effect on the socket.
    server.setSocketOptions(QLocalServer::WorldAccessOption);
    const QString path = folder + "/peer.sock";
    ASSERT_TRUE(server.listen(path));
    QFile::setPermissions(folder,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
            | QFileDevice::ExeOther);
    // Connecting needs search permission on every folder above the socket too, so the walk adds it
    // up to the root.
    for (QString dir = QFileInfo(folder).absolutePath(); dir != "/"; dir = QFileInfo(dir).absolutePath()) {
        QFile::setPermissions(dir, QFileInfo(dir).permissions() | QFileDevice::ExeOther);
    }

    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user ID is no longer root, changing the group would be
        // refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        // The copy leaves the last byte of the zeroed array alone, so the path stays terminated.
        std::memcpy(addr.sun_path, p.constData(), std::min<size_t>(p.size(), sizeof(addr.sun_path) - 1));
        if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            ::_exit(3);
        }
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QLocalSocket* peer = server.nextPendingConnection();
    ASSERT_NE(peer, nullptr);
    // The test runs as root and the child as 65534, so the check must say no.
    EXPECT_FALSE(SingleInstance::peerIsSameUser(peer->socketDescriptor()));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

}  // namespace
