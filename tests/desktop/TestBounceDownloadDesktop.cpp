// The bounce download as a person runs it: the real velmora2 with its default settings, the bounce
// page reached from the lists group, the list picked and its bounce mailbox typed in key by key,
// Download clicked. Two delivery reports on a POP3 server on 127.0.0.1, each naming one contact,
// and a message that is no report: the reported contacts are subscribed no more, the rest of the
// list is as it was, each message is kept in the cache once (the one that is no report too), and
// Escape closes the window.
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include "Database.h"
#include "Desktop.h"
#include "FolderCopy.h"
#include "MailboxSteps.h"
#include "Pop3FaultServer.h"
#include "StartupTestSupport.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"

namespace {

QByteArray report(const char* name)
{
    QFile f(QDir::cleanPath(
        QStringLiteral(VELMORA_TEST_DATA_DIR "/../../platform/mime/data/views/") + QLatin1String(name)));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

TEST(DesktopBounceDownload, TheReportedContactsAreUnsubscribedAndTheRestOfTheListStaysAsItWas)
{
    ASSERT_FALSE(Desktop::display().isEmpty()) << "no DISPLAY: the test runs inside with_openbox.sh";
    const QString mailbox = TestEnvironment::newFolder(QStringLiteral("bounces"));
    const char* const messages[] = {"postfix-dsn.eml", "not-a-report.eml", "exim-dsn.eml"};
    for (int i = 0; i < 3; ++i) {
        QFile f(mailbox + QStringLiteral("/%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray text = report(messages[i]);
        ASSERT_FALSE(text.isEmpty()) << messages[i];
        f.write(text);
    }
    Pop3FaultServer server;
    ASSERT_TRUE(server.start(QStringLiteral("plain"), mailbox)) << qPrintable(server.errorString());

    Sandbox box;
    const QString folder = box.dataFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(Release2::CopiaCartella(StartupTest::freshFolder(), folder, false));
    {
        auto db = vdb::Database::open(Store::listDbPath(folder));
        db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('Readers', 'R1')"));
        const qint64 list = db->lastInsertId();
        for (const char* email : {"missing.user@example.org", "gone@example.com", "stays@example.com"})
            db->exec(QStringLiteral("INSERT INTO addresses (listID, email, active) VALUES (?, ?, 1)"),
                {list, QString::fromLatin1(email)});
    }
    Desktop::Program program(box);
    ASSERT_TRUE(program.start()) << qPrintable(program.describe());
    Desktop::Window main;
    ASSERT_TRUE(program.waitForMainWindow(&main));
    QString error;

    // Lists, Bounces; the list, and its mailbox typed in; Download.
    Desktop::Window download;
    ASSERT_TRUE(MailboxSteps::startDownload(program, main.id, QStringLiteral("frmBounce_mdi"),
        QStringLiteral("bounces@example.test"), server.port(), &download));
    ASSERT_TRUE(Desktop::eventually([&] { return server.commands().contains("QUIT"); },
        Desktop::ReactTimeoutMs, QStringLiteral("the download ended")));
    // Both reports fetched whole.
    const QByteArrayList commands = server.commands();
    EXPECT_TRUE(commands.contains("RETR 1") && commands.contains("RETR 3")) << commands.join(' ').constData();

    // The window stays with its summary until the person closes it.
    QThread::msleep(500);
    const std::optional<Desktop::Window> shown = Desktop::window(download.id);
    EXPECT_TRUE(shown && shown->mapped) << qPrintable(program.describe());
    ASSERT_TRUE(Desktop::key(QStringLiteral("Escape"), &error)) << qPrintable(error);
    EXPECT_TRUE(Desktop::eventually(
        [&] {
            const std::optional<Desktop::Window> w = Desktop::window(download.id);
            return (!w || !w->mapped) && Desktop::activeWindow() == main.id;
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the download window closed by Escape")));
    EXPECT_TRUE(program.isRunning()) << qPrintable(program.describe());

    auto db = vdb::Database::open(Store::listDbPath(folder), QString(), vdb::OpenMode::ReadOnly);
    const auto count = [&](const char* sql) { return db->scalar(QString::fromLatin1(sql)).toLongLong(); };
    // Unsubscribed or deleted, as the page's settings say; never left subscribed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM addresses WHERE active <> 0 AND email IN "
                    "('missing.user@example.org', 'gone@example.com')"),
        0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM addresses WHERE active <> 0 AND email = 'stays@example.com'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_messages"), 3);
}

}  // namespace
