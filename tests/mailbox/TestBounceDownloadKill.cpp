// A bounce download killed with SIGKILL in the middle of its mailbox (in a process of its own,
// as the program would be): every report it processed stays applied with its cache row, nothing
// it did not process is changed, no message is lost on the server, and the next download
// processes exactly the rest.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QEventLoop>

#include "BounceDownload.h"
#include "Database.h"
#include "DovecotServer.h"
#include "Schema.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"

namespace {

// Enough reports for the download to last several of its batches (each ends 300 ms after it
// began), so that the kill comes after one batch is committed and before the last one.
constexpr int kReports = 2000;

qint64 countOf(vdb::Database& db, const char* sql)
{
    try {
        return db.scalar(QString::fromLatin1(sql)).toLongLong();
    } catch (const vdb::DbError&) {
        return -1;  // the other process holds the file for a moment
    }
}

TEST(BounceDownloadKill, AKilledDownloadLeavesEachProcessedBounceAppliedOnceAndTheRestForTheNext)
{
    DovecotServer server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    QFile f(QDir::cleanPath(
        QStringLiteral(VELMORA_TEST_DATA_DIR "/../../platform/mime/data/views/postfix-dsn.eml")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray report = f.readAll();

    const QString path = TestEnvironment::newFolder(QStringLiteral("data"));
    QDir().mkpath(path + "/data");
    Schema::createFile(Store::listDbPath(path), Schema::Kind::List);
    auto db = vdb::Database::open(Store::listDbPath(path));
    db->exec("INSERT INTO lists (name) VALUES ('Bounced')");
    const qint64 list = db->lastInsertId();
    {
        vdb::Transaction tx(*db, vdb::Transaction::Kind::Immediate);
        for (int i = 0; i < kReports; ++i) {
            const QString address = QStringLiteral("user%1@example.org").arg(i);
            db->exec("INSERT INTO addresses (listID, email, active) VALUES (?, ?, 1)", {list, address});
            ASSERT_TRUE(server.addMessage(
                QByteArray(report).replace("missing.user@example.org", address.toLatin1())));
        }
        tx.commit();
    }

    QProcess child;
    child.start(
        QStringLiteral(VELMORA_BOUNCE_RUNNER), {path, QString::number(server.port()), QString::number(list)});
    ASSERT_TRUE(child.waitForStarted(30000));
    // Killed once it is well into the mailbox.
    const bool midway =
        QTest::qWaitFor([&] { return countOf(*db, "SELECT COUNT(*) FROM bounce_messages") >= 10; }, 120000);
    child.kill();
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_TRUE(midway) << child.readAllStandardError().toStdString();

    const qint64 recorded = countOf(*db, "SELECT COUNT(*) FROM bounce_messages");
    ASSERT_GE(recorded, 10);
    ASSERT_LT(recorded, kReports) << "the download ended before the kill";
    // Each recorded report changed its contact, nothing else changed, no report is recorded twice.
    EXPECT_EQ(countOf(*db, "SELECT COUNT(DISTINCT uniqueID) FROM bounce_messages"), recorded);
    EXPECT_EQ(countOf(*db, "SELECT COUNT(*) FROM addresses WHERE active = 0"), recorded);
    // A session that ended without QUIT deletes nothing.
    EXPECT_EQ(server.messageCount(), kReports);

    ServerPath = path;
    MailboxDownload::Settings s;
    s.server = QStringLiteral("127.0.0.1");
    s.port = server.port();
    s.user = DovecotServer::user();
    s.password = DovecotServer::password();
    s.keepMessages = false;
    BounceDownload::Options o;
    o.listId = list;
    BounceDownload next(*db, {}, s, o);
    QEventLoop loop;
    QObject::connect(&next, &MailboxDownload::done, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    next.start();
    loop.exec();
    EXPECT_EQ(next.outcome(), MailboxDownload::Outcome::Finished);
    EXPECT_EQ(next.processed(), kReports - recorded);
    EXPECT_EQ(next.bounced(), kReports - recorded);
    EXPECT_EQ(countOf(*db, "SELECT COUNT(*) FROM bounce_messages"), kReports);
    EXPECT_EQ(countOf(*db, "SELECT COUNT(*) FROM addresses WHERE active = 0"), kReports);
    EXPECT_EQ(server.messageCount(), 0);
}

}  // namespace
