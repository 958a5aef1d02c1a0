// A mailing killed while it sends, and completed as a person completes it: the real velmora2
// sends to a list in which one reader is listed twice (once with a blank before the address, once
// in other letter cases) at the pace the send page sets by default, and is killed once
// the SMTP server on 127.0.0.1 has part of the messages. Started again, the history page shows
// the mailing; its row is clicked, Complete is clicked and every box is answered with Return.
// The server then has a message for every reader; none of those the history had recorded as sent
// before the kill came again, only a few that were on their way at the kill may have, and the
// reader listed twice had one message, as had another listed twice after every reader, both of
// its listings left for the completion. The history holds the mailing, complete, the second
// listing of each a duplicate.
#include <QHash>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include "Database.h"
#include "Desktop.h"
#include "Schema.h"
#include "SendSteps.h"
#include "SmtpTestServer.h"
#include "StartupTestSupport.h"
#include "StoreGlobals.h"

namespace {

// The send page's defaults pace a mailing at about a message a second, over two connections.
constexpr int kReaders = 24;
// The server's count at which the first run is killed.
constexpr int kKillAt = 6;
constexpr int kConnections = 2;

QString reader(int i)
{
    return QStringLiteral("reader%1@example.com").arg(i);
}

QHash<QString, int> receivedCounts(const SmtpTestServer& server)
{
    QHash<QString, int> counts;
    for (const QByteArray& m : server.messages())
        ++counts[QString::fromLatin1(SmtpTestServer::envelopeField(m, "X-Test-Rcpt-To")).toLower()];
    return counts;
}

// The rows of the history's one mailing: address -> outcome; its ID and mark in `id`, `complete`.
QHash<QString, int> historyRows(const QString& folder, qint64* id, bool* complete)
{
    QHash<QString, int> rows;
    *id = 0;
    *complete = false;
    try {
        auto db = vdb::Database::open(Store::historyDbPath(folder), QString(), vdb::OpenMode::ReadOnly, 200);
        auto m = db->prepare(QStringLiteral("SELECT ID, complete FROM history_mailings"));
        if (!m.next())
            return rows;
        *id = m.integer(0);
        *complete = m.integer(1) != 0;
        auto st =
            db->prepare(QStringLiteral("SELECT email, outcome FROM history_addresses WHERE IDmailing = ?"));
        st.bind(1, *id);
        while (st.next())
            rows.insert(st.text(0), static_cast<int>(st.integer(1)));
    } catch (const vdb::DbError&) {
        rows.clear();
    }
    return rows;
}

TEST(DesktopCompletion, AMailingKilledWhileItSendsIsCompletedFromTheHistoryWithoutSendingAnyoneTwice)
{
    SmtpTestServer server;
    ASSERT_TRUE(SendSteps::ready(server));
    Sandbox box;
    const QString folder = box.dataFolder();
    // One reader listed twice: with a blank before it (first in the list's order, sent before the
    // kill; the history keeps the address without it) and in other letter cases (last, left for
    // the completion).
    const QString first = QStringLiteral(" Zoe@Example.com");
    const QString again = QStringLiteral("zoe@EXAMPLE.com");
    QList<std::pair<QString, QString>> contacts;
    for (int i = 1; i <= kReaders; ++i)
        contacts.append({reader(i), QStringLiteral("Reader %1").arg(i)});
    contacts.append({first, QStringLiteral("Zoe")});
    contacts.append({again, QStringLiteral("Zoe")});
    // Another, listed twice in two letter cases, both listings after every reader: both are left
    // for the completion, which sends one and finds the other a duplicate.
    const QString yan[] = {QStringLiteral("yan@example.com"), QStringLiteral("yan@Example.COM")};
    for (const QString& a : yan)
        contacts.append({a, QStringLiteral("Yan")});
    ASSERT_TRUE(SendSteps::makeFolder(box, contacts));
    QStringList answered;
    const auto saidSoFar = [&] { return answered.join(QStringLiteral(" | ")); };
    {
        Desktop::Program program(box);
        ASSERT_TRUE(program.start()) << qPrintable(program.describe());
        Desktop::Window main;
        ASSERT_TRUE(program.waitForMainWindow(&main));
        ASSERT_TRUE(SendSteps::composeAndSend(program, main.id, QStringLiteral("Autumn for #name#"),
            QStringLiteral("The harvest fair is on Sunday."), server.port()));
        ASSERT_TRUE(Desktop::eventually(
            [&] {
                if (server.messageCount() >= kKillAt)
                    return true;
                program.answerBoxInFront(main.id, &answered);
                return false;
            },
            60000, QStringLiteral("the first messages at the server")))
            << server.messageCount() << " messages; boxes answered: " << qPrintable(saidSoFar());
        ::kill(pid_t(program.pid()), SIGKILL);
        ASSERT_TRUE(program.waitForExit(Desktop::ReactTimeoutMs));
    }
    // What the server and the history had once the program was gone.
    QThread::msleep(500);
    const QHash<QString, int> atKill = receivedCounts(server);
    qint64 mailing = 0;
    bool complete = false;
    const QHash<QString, int> rowsAtKill = historyRows(folder, &mailing, &complete);
    ASSERT_GT(mailing, 0);
    ASSERT_EQ(rowsAtKill.size(), kReaders + 4);
    ASSERT_EQ(rowsAtKill.value(first.trimmed()), Schema::OutcomeSent)
        << "the first listing was not sent before the kill";
    ASSERT_EQ(rowsAtKill.value(again), Schema::OutcomePending);
    for (const QString& a : yan)
        ASSERT_EQ(rowsAtKill.value(a), Schema::OutcomePending) << qPrintable(a);
    ASSERT_FALSE(complete);
    ASSERT_LT(server.messageCount(), kReaders)
        << "the run ended before the kill: nothing is left to complete";
    QSet<QString> sentAtKill;
    for (auto it = rowsAtKill.cbegin(); it != rowsAtKill.cend(); ++it) {
        if (it.value() == Schema::OutcomeSent)
            sentAtKill.insert(it.key().toLower());
    }
    ASSERT_FALSE(sentAtKill.isEmpty());

    Desktop::Program program(box);
    ASSERT_TRUE(program.start()) << qPrintable(program.describe());
    // This second start shows the tip of the day once the home page is in; it is closed first.
    Desktop::Window tip;
    ASSERT_TRUE(program.waitForWindow(
        [&](const Desktop::Window& w) { return w.mapped && w.isDialog() && w.id == Desktop::activeWindow(); },
        Desktop::StartTimeoutMs, QStringLiteral("the tip of the day, in front"), &tip));
    ASSERT_TRUE(program.answerBoxInFront(0, &answered));
    Desktop::Window main;
    ASSERT_TRUE(program.waitForMainWindow(&main));
    ASSERT_TRUE(program.clickControl(QStringLiteral("frmHistory_mdi"), -1, Desktop::ReactTimeoutMs, main.id));
    Desktop::Control grid;
    ASSERT_TRUE(
        program.waitForControl(QStringLiteral("GridEX1"), -1, &grid, Desktop::ReactTimeoutMs, main.id));
    // The mailing's row, the grid's first, clicked until it shows selected: the grid fills its
    // rows after it is on screen. A selected row is drawn in the highlight colour across the grid.
    const QPoint row = grid.rect.topLeft() + QPoint(120, 30);
    const auto rowSelected = [&] {
        const QImage shot = Desktop::screenshot();
        int samples = 0;
        int coloured = 0;
        for (int x = grid.rect.left() + 4; x < grid.rect.left() + grid.rect.width() / 2; x += 3) {
            ++samples;
            coloured += shot.valid(x, row.y()) && qGray(shot.pixel(x, row.y())) < 200 ? 1 : 0;
        }
        return samples > 0 && coloured * 10 > samples * 6;
    };
    ASSERT_TRUE(Desktop::eventually(
        [&] {
            Desktop::click(row);
            QThread::msleep(300);
            return rowSelected();
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the mailing's row selected")));
    ASSERT_TRUE(program.clickControl(QStringLiteral("cmdCompleta"), -1, Desktop::ReactTimeoutMs, main.id));
    EXPECT_TRUE(Desktop::eventually(
        [&] {
            program.answerBoxInFront(main.id, &answered);
            qint64 id = 0;
            bool done = false;
            historyRows(folder, &id, &done);
            return done;
        },
        90000, QStringLiteral("the mailing complete in the history")))
        << server.messageCount() << " messages; boxes answered: " << qPrintable(saidSoFar()) << "\n"
        << qPrintable(program.output());

    const QHash<QString, int> counts = receivedCounts(server);
    int twice = 0;
    for (int i = 1; i <= kReaders; ++i) {
        const QString a = reader(i);
        const int n = counts.value(a);
        EXPECT_GE(n, 1) << qPrintable(a);
        if (sentAtKill.contains(a)) {
            EXPECT_EQ(n, atKill.value(a)) << qPrintable(a) << " was sent before the kill and came again";
        }
        twice += n > 1 ? 1 : 0;
    }
    // Only what was on its way at the kill: at most one message a connection.
    EXPECT_LE(twice, kConnections);
    EXPECT_EQ(counts.value(QStringLiteral("zoe@example.com")), 1);
    EXPECT_EQ(counts.value(QStringLiteral("yan@example.com")), 1);
    EXPECT_EQ(counts.size(), kReaders + 2);
    const QHash<QString, int> rows = historyRows(folder, &mailing, &complete);
    EXPECT_TRUE(complete);
    EXPECT_EQ(rows.value(again), Schema::OutcomeDuplicate);
    EXPECT_EQ(rows.value(first.trimmed()), Schema::OutcomeSent);
    EXPECT_EQ(QSet<int>({rows.value(yan[0]), rows.value(yan[1])}),
        QSet<int>({Schema::OutcomeSent, Schema::OutcomeDuplicate}));
    EXPECT_TRUE(program.isRunning()) << qPrintable(program.describe());
}

}  // namespace
