// The run's history writes: the outcomes reach history.db in batches, and a batch is written from
// the event loop, never inside the timer's callback or inside the completion that filled the
// queue (a write may wait for another user's lock on the history).
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include "CallbackProbe.h"
#include "Database.h"
#include "RunHistory.h"
#include "Schema.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"

namespace {

TEST(RunHistoryBatches, ABatchIsWrittenOutsideTheTimerAndTheCompletionThatFilledIt)
{
    const QString folder = TestEnvironment::newFolder(QStringLiteral("history"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/history")));
    Schema::createFile(Store::historyDbPath(folder), Schema::Kind::History);
    auto db = vdb::Database::open(Store::historyDbPath(folder));
    db->exec(QStringLiteral("INSERT INTO history_mailings (date, title, complete) VALUES ('2026-12-01 10:00:00', 'Hi', 0)"));
    const qint64 mailing = db->lastInsertId();
    std::vector<qint64> rows;
    {
        vdb::Transaction tx(*db, vdb::Transaction::Kind::Immediate);
        for (int i = 0; i < RunHistory::FlushRows + 1; ++i) {
            db->exec(QStringLiteral("INSERT INTO history_addresses (IDmailing, IDaddress, email, sent, outcome) VALUES (?, ?, ?, 0, 0)"),
                     {mailing, i + 1, QStringLiteral("r%1@example.com").arg(i)});
            rows.push_back(db->lastInsertId());
        }
        tx.commit();
    }
    const auto sent = [&] {
        return db->scalar(QStringLiteral("SELECT COUNT(*) FROM history_addresses WHERE sent = 1")).toInt();
    };

    RunHistory history(folder);
    QStringList writtenInside;
    QObject::connect(&history, &RunHistory::batchWritten, [&] {
        writtenInside << (CallbackProbe::current ? CallbackProbe::current() : QString());
    });
    // One outcome: written once the batch's time has passed.
    history.queueOutcome(rows[0], Schema::OutcomeSent, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent() == 1; }, 5000));
    // A full queue: written at the next turn of the event loop, not inside the call that filled it.
    for (int i = 1; i <= RunHistory::FlushRows; ++i)
        history.queueOutcome(rows[i], Schema::OutcomeSent, {});
    EXPECT_EQ(sent(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(sent(), RunHistory::FlushRows + 1);
    ASSERT_EQ(writtenInside.size(), 2);
    for (const QString& inside : writtenInside)
        EXPECT_TRUE(inside.isEmpty()) << "written inside " << inside.toStdString();
}

}  // namespace
