// A mailing as a person sends one: the real velmora2 with a list of three contacts, a message
// written in the composer (a subject with a merge tag typed into its box, words typed into the
// editor), the send page's list picked and its sender, server and port typed in, Send clicked and
// every box that comes up answered with Return, and the run window's OK clicked once it says the
// mailing ended. The SMTP server on 127.0.0.1 receives one message per contact, each merged for
// its own recipient, and the history holds the mailing, complete.
#include <QSet>

#include <gtest/gtest.h>

#include "Database.h"
#include "Desktop.h"
#include "MailMessage.h"
#include "SendSteps.h"
#include "SmtpTestServer.h"
#include "StartupTestSupport.h"
#include "StoreGlobals.h"

namespace {

constexpr int kContacts = 3;

TEST(DesktopSend, AMessageComposedAndSentThroughTheWindowsReachesEveryContactOnceMergedForThem)
{
    SmtpTestServer server;
    ASSERT_TRUE(SendSteps::ready(server));
    Sandbox box;
    const QString folder = box.dataFolder();
    QList<std::pair<QString, QString>> contacts;
    for (int i = 1; i <= kContacts; ++i)
        contacts.append({QStringLiteral("reader%1@example.com").arg(i), QStringLiteral("Reader %1").arg(i)});
    ASSERT_TRUE(SendSteps::makeFolder(box, contacts));
    Desktop::Program program(box);
    ASSERT_TRUE(program.start()) << qPrintable(program.describe());
    Desktop::Window main;
    ASSERT_TRUE(program.waitForMainWindow(&main));

    // The composer: the subject, then a click into the editor's empty document and the words; the
    // send page: the list from its drop-down, the sender and the server typed in; Send.
    ASSERT_TRUE(SendSteps::composeAndSend(program, main.id, QStringLiteral("Spring for #name#"),
        QStringLiteral("The garden opens on Monday."), server.port()));

    // Every box that comes up answered as a person answers it: Return on the box in front, until
    // the server has every message and the run's last box is answered.
    QStringList answered;
    EXPECT_TRUE(Desktop::eventually(
        [&] {
            program.answerBoxInFront(main.id, &answered);
            return server.messageCount() >= kContacts;
        },
        60000, QStringLiteral("every message at the server")))
        << server.messageCount()
        << " messages; boxes answered: " << qPrintable(answered.join(QStringLiteral(" | "))) << "\n"
        << qPrintable(program.output());
    const QString history = Store::historyDbPath(folder);
    const auto completeMailings = [&] {
        try {
            auto db = vdb::Database::open(history, QString(), vdb::OpenMode::ReadOnly, 200);
            return db->scalar(QStringLiteral("SELECT COUNT(*) FROM history_mailings WHERE complete <> 0"))
                .toInt();
        } catch (const vdb::DbError&) {
            return -1;
        }
    };
    ASSERT_TRUE(Desktop::eventually([&] { return completeMailings() == 1; }, 30000,
        QStringLiteral("the mailing complete in the history")));
    // The run window says so and waits for its OK; once it is clicked, the main window is in
    // front again.
    Desktop::Window run;
    ASSERT_TRUE(program.waitForWindow(
        [&](const Desktop::Window& w) {
            return w.mapped && w.id != main.id && w.id == Desktop::activeWindow();
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the run window, active"), &run))
        << "boxes answered: " << qPrintable(answered.join(QStringLiteral(" | ")));
    ASSERT_TRUE(program.clickControl(QStringLiteral("cmdOK"), -1, Desktop::ReactTimeoutMs, run.id));
    EXPECT_TRUE(Desktop::eventually(
        [&] {
            const std::optional<Desktop::Window> w = Desktop::window(run.id);
            return (!w || !w->mapped) && Desktop::activeWindow() == main.id;
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the run window gone, the main window in front")));

    // One message per contact, each with its own name in its subject and the typed words.
    QSet<QString> recipients;
    for (const QByteArray& received : server.messages()) {
        const QString to = QString::fromLatin1(SmtpTestServer::envelopeField(received, "X-Test-Rcpt-To"));
        recipients.insert(to);
        MailMessage m;
        ASSERT_TRUE(m.loadFromBytes(SmtpTestServer::body(received)));
        const QString n = to.mid(6, 1);  // reader<n>@example.com
        EXPECT_EQ(m.subject(), QStringLiteral("Spring for Reader %1").arg(n)) << qPrintable(to);
        EXPECT_TRUE(m.bodyText().contains(QStringLiteral("The garden opens on Monday."))) << qPrintable(to);
    }
    EXPECT_EQ(server.messageCount(), kContacts);
    EXPECT_EQ(recipients,
        (QSet<QString>{QStringLiteral("reader1@example.com"), QStringLiteral("reader2@example.com"),
            QStringLiteral("reader3@example.com")}));
    EXPECT_TRUE(program.isRunning()) << qPrintable(program.describe());
}

}  // namespace
