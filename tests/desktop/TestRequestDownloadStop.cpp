// The subscription-request download stopped by the person who started it: the real velmora2
// downloads a list's requests from a POP3 server on 127.0.0.1 that answers slowly; Escape on the
// download window asks it to stop, and the box that says so comes up over it. The download ends
// after the message in hand while the box is read: the window stays under the box, and goes once
// the box is answered. What was handled stays handled.
#include <QDir>
#include <QFile>
#include <QTest>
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

TEST(DesktopRequestDownload, StoppedWhileItRunsTheWindowStaysUnderTheStoppingBoxUntilItIsAnswered)
{
    ASSERT_FALSE(Desktop::display().isEmpty()) << "no DISPLAY: the test runs inside with_openbox.sh";
    // Thirty requests, each head answered after 200 ms: a download of some seconds.
    const QString mailbox = TestEnvironment::newFolder(QStringLiteral("requests"));
    constexpr int kMessages = 30;
    for (int i = 1; i <= kMessages; ++i) {
        QFile f(mailbox + QStringLiteral("/%1").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("From: fan%1@example.com\r\nTo: req@lists.test\r\nSubject: Subscribe\r\n"
                               "Message-ID: <r%1@example.com>\r\n\r\nPlease add me.\r\n")
                    .arg(i)
                    .toLatin1());
    }
    Pop3FaultServer server;
    ASSERT_TRUE(server.start(QStringLiteral("slow-top"), mailbox)) << qPrintable(server.errorString());

    Sandbox box;
    const QString folder = box.dataFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(Release2::CopiaCartella(StartupTest::freshFolder(), folder, false));
    {
        auto db = vdb::Database::open(Store::listDbPath(folder));
        db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('Readers', 'R1')"));
    }
    Desktop::Program program(box);
    ASSERT_TRUE(program.start()) << qPrintable(program.describe());
    Desktop::Window main;
    ASSERT_TRUE(program.waitForMainWindow(&main));
    QString error;

    // Lists, Subscription requests; the list, and its mailbox typed in; Download.
    Desktop::Window download;
    ASSERT_TRUE(MailboxSteps::startDownload(program, main.id, QStringLiteral("frmPOP3_mdi"),
        QStringLiteral("req@lists.test"), server.port(), &download));
    ASSERT_TRUE(Desktop::eventually([&] { return server.commands().contains("TOP 3 0"); },
        Desktop::ReactTimeoutMs, QStringLiteral("the download under way")));

    // Escape: the box that says the download stops, in front of the window.
    ASSERT_TRUE(Desktop::key(QStringLiteral("Escape"), &error)) << qPrintable(error);
    Desktop::Window stopping;
    ASSERT_TRUE(program.waitForWindow(
        [&](const Desktop::Window& w) {
            return w.mapped && w.id != main.id && w.id != download.id && w.id == Desktop::activeWindow();
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the box that says the download stops"), &stopping));
    // The download ends after the message in hand (the server is told QUIT) while the box is read.
    ASSERT_TRUE(Desktop::eventually([&] { return server.commands().contains("QUIT"); },
        Desktop::ReactTimeoutMs, QStringLiteral("the download ended")));
    QThread::msleep(700);
    const std::optional<Desktop::Window> under = Desktop::window(download.id);
    EXPECT_TRUE(under && under->mapped)
        << "the download window went from under the box: " << qPrintable(program.describe());
    EXPECT_EQ(Desktop::whyNotInFront(*Desktop::window(stopping.id)), QString());
    EXPECT_LT(server.commands().count("QUIT"), 2);

    // The box answered: the window goes with it, and the main window is in front again.
    ASSERT_TRUE(Desktop::key(QStringLiteral("Return"), &error)) << qPrintable(error);
    EXPECT_TRUE(Desktop::eventually(
        [&] {
            const std::optional<Desktop::Window> w = Desktop::window(download.id);
            return (!w || !w->mapped) && Desktop::activeWindow() == main.id;
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the download window gone once the box was answered")));
    EXPECT_TRUE(program.isRunning()) << qPrintable(program.describe());

    // The requests handled before the stop are in the list, and fewer than all of them.
    auto db = vdb::Database::open(Store::listDbPath(folder), QString(), vdb::OpenMode::ReadOnly);
    const qint64 added =
        db->scalar(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE email LIKE 'fan%'")).toLongLong();
    EXPECT_GE(added, 3);
    EXPECT_LT(added, kMessages);
}

}  // namespace
