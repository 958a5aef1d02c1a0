// The run's history writes: the outcomes reach history.db in batches, and a batch is written from
// the event loop, never inside the timer's callback or inside the completion that filled the
// queue (a write may wait for another user's lock on the history).
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <gtest/gtest.h>

#include "CallbackProbe.h"
#include "Database.h"
#include "RunHistory.h"
#include "Schema.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"

namespace {

// A history file with one mailing of `n` recipient rows, each pending and, when `reason` is
// given, with that reason.
struct HistoryFile
{
    QString folder;
    std::unique_ptr<vdb::Database> db;
    qint64 mailing = 0;
    std::vector<qint64> rows;
};

HistoryFile historyWithRows(int n, const QString& reason = QString())
{
    HistoryFile h;
    h.folder = TestEnvironment::newFolder(QStringLiteral("history"));
    EXPECT_TRUE(QDir().mkpath(h.folder + QStringLiteral("/history")));
    Schema::createFile(Store::historyDbPath(h.folder), Schema::Kind::History);
    h.db = vdb::Database::open(Store::historyDbPath(h.folder));
    h.db->exec(QStringLiteral(
        "INSERT INTO history_mailings (date, title, complete) VALUES ('2026-12-01 10:00:00', 'Hi', 0)"));
    h.mailing = h.db->lastInsertId();
    vdb::Transaction tx(*h.db, vdb::Transaction::Kind::Immediate);
    for (int i = 0; i < n; ++i) {
        h.db->exec(QStringLiteral("INSERT INTO history_addresses (IDmailing, IDaddress, email, sent, "
                                  "outcome, reason) VALUES (?, ?, ?, 0, 0, ?)"),
            {h.mailing, i + 1, QStringLiteral("r%1@example.com").arg(i),
                reason.isNull() ? QVariant() : QVariant(reason)});
        h.rows.push_back(h.db->lastInsertId());
    }
    tx.commit();
    return h;
}

TEST(RunHistoryBatches, ABatchIsWrittenOutsideTheTimerAndTheCompletionThatFilledIt)
{
    HistoryFile h = historyWithRows(RunHistory::FlushRows + 1);
    const QString& folder = h.folder;
    auto& db = h.db;
    const std::vector<qint64>& rows = h.rows;
    const auto sent = [&] {
        return db->scalar(QStringLiteral("SELECT COUNT(*) FROM history_addresses WHERE sent = 1")).toInt();
    };

    RunHistory history(folder);
    QStringList writtenInside;
    QObject::connect(&history, &RunHistory::batchWritten,
        [&] { writtenInside << (CallbackProbe::current ? CallbackProbe::current() : QString()); });
    // One outcome: written once the batch's time has passed.
    history.queueOutcome(rows[0], Schema::OutcomeSent, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent() == 1; }, 5000));
    // A full queue: handed to the writer at the next turn of the event loop, not inside the call
    // that filled it.
    for (int i = 1; i <= RunHistory::FlushRows; ++i)
        history.queueOutcome(rows[i], Schema::OutcomeSent, {});
    EXPECT_EQ(sent(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent() == RunHistory::FlushRows + 1; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return writtenInside.size() == 2; }, 5000));
    for (const QString& inside : writtenInside)
        EXPECT_TRUE(inside.isEmpty()) << "written inside " << inside.toStdString();
}

// Another user writing history.db does not hold up the run: the batch waits for the lock on the
// writer's thread while this one's event loop goes on turning, and what the batch's outcomes
// wait for runs here, in their order, once the lock is given back. The run's own reads wait only
// for a batch that holds rows they read.
TEST(RunHistoryBatches, AnotherUsersLockHoldsUpTheBatchNotTheEventLoop)
{
    HistoryFile h = historyWithRows(5);
    const std::vector<qint64>& rows = h.rows;
    RunHistory history(h.folder);
    std::vector<int> written;
    const QThread* writtenOn = nullptr;
    for (int i = 0; i < 3; ++i) {
        history.queueOutcome(rows[static_cast<size_t>(i)], Schema::OutcomeSent, [&, i] {
            written.push_back(i);
            writtenOn = QThread::currentThread();
        });
    }
    auto other = vdb::Database::open(Store::historyDbPath(h.folder));
    // A writer's lock: readers go on, another writer waits.
    other->exec(QStringLiteral("BEGIN IMMEDIATE"));
    // The longest time between two turns of the loop while the batch waits.
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestGap = 0;
    QTimer tick;
    QObject::connect(
        &tick, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    tick.start(10);
    // The batch's time passes and more than a second after it: the loop kept turning all along.
    QTest::qWait(RunHistory::FlushMs + 1200);
    EXPECT_LT(longestGap, 1000);
    EXPECT_TRUE(written.empty());
    // Rows after the batch's are read at once; the ones before are not in yet.
    QElapsedTimer read;
    read.start();
    EXPECT_EQ(history.rows(h.mailing, Schema::OutcomePending, rows[2], 10).size(), 2u);
    EXPECT_LT(read.elapsed(), 1000);
    other->exec(QStringLiteral("COMMIT"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return written.size() == 3; }, 5000));
    EXPECT_EQ(written, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(writtenOn, QThread::currentThread());
    EXPECT_EQ(history.countWithOutcome(h.mailing, Schema::OutcomeSent), 3);
}

// Once every batch handed to the writer is in, the journal holds only the outcomes queued after
// them: a long run's journal does not grow with the run, and a kill right then still finds every
// outcome that is not in history.db.
TEST(RunHistoryBatches, TheJournalKeepsOnlyWhatIsNotCommitted)
{
    HistoryFile h = historyWithRows(4);
    const std::vector<qint64>& rows = h.rows;
    const QString journal = h.folder + QStringLiteral("/history/1.ok");
    RunHistory history(h.folder);
    history.setJournal(journal);
    bool firstIn = false;
    history.queueOutcome(rows[0], Schema::OutcomeSent, [&] { firstIn = true; });
    history.queueOutcome(rows[1], Schema::OutcomeFailed, {}, QStringLiteral("550 no such user"));
    // The batch of the first two waits for another user's write while two more come in.
    auto other = vdb::Database::open(Store::historyDbPath(h.folder));
    other->exec(QStringLiteral("BEGIN IMMEDIATE"));
    QTest::qWait(RunHistory::FlushMs + 300);
    history.queueOutcome(rows[2], Schema::OutcomePending, {}, QStringLiteral("it may have arrived"));
    history.queueOutcome(rows[3], Schema::OutcomeSent);
    other->exec(QStringLiteral("COMMIT"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstIn; }, 5000));
    const auto lines = [&] {
        QFile f(journal);
        return f.open(QIODevice::ReadOnly)
            ? QString::fromUtf8(f.readAll()).split(QChar('\n'), Qt::SkipEmptyParts)
            : QStringList{QStringLiteral("(no journal)")};
    };
    const QString pending = QString::number(rows[2]) + QStringLiteral(" 0 ")
        + QString::fromLatin1(QByteArray("it may have arrived").toBase64());
    EXPECT_EQ(lines(), (QStringList{pending, QString::number(rows[3]) + QStringLiteral(" 1")}));
    // Outcomes after the cut go on into the journal in its new place.
    history.queueOutcome(rows[3], Schema::OutcomeDuplicate);
    EXPECT_EQ(lines().size(), 3);
    EXPECT_EQ(lines().last(), QString::number(rows[3]) + QStringLiteral(" %1").arg(Schema::OutcomeDuplicate));
    history.closeJournal();
    EXPECT_FALSE(QFile::exists(journal));
}

// A run killed before its outcomes reached history.db leaves them in the journal, which the next
// run of the mailing applies: a pending row keeps the reason it was given (a message that may
// have arrived), a failed one its server's answer, and a pending line without a reason changes
// nothing.
TEST(RunHistoryBatches, TheJournalOfAKilledRunKeepsTheReasonsOfPendingAndFailedRows)
{
    HistoryFile h = historyWithRows(4);
    const QString& folder = h.folder;
    auto& db = h.db;
    const std::vector<qint64>& rows = h.rows;
    const QString journal = folder + QStringLiteral("/history/1.ok");
    const QString left = folder + QStringLiteral("/left.ok");
    {
        RunHistory run(folder);
        run.setJournal(journal);
        run.queueOutcome(rows[0], Schema::OutcomePending, {}, QStringLiteral("it may have arrived"));
        run.queueOutcome(rows[1], Schema::OutcomeFailed, {}, QStringLiteral("550 no such user"));
        run.queueOutcome(rows[2], Schema::OutcomeSent);
        run.queueOutcome(rows[3], Schema::OutcomePending);
        // What the kill leaves: the journal as it stands, none of the batch in history.db.
        ASSERT_TRUE(QFile::copy(journal, left));
    }
    db->exec(QStringLiteral("UPDATE history_addresses SET outcome = 0, sent = 0, reason = NULL"));

    RunHistory next(folder);
    EXPECT_EQ(next.applyJournal(left), 3);
    const auto row = [&](qint64 id) {
        return std::make_pair(
            db->scalar(QStringLiteral("SELECT outcome FROM history_addresses WHERE ID = ?"), {id}).toInt(),
            db->scalar(QStringLiteral("SELECT reason FROM history_addresses WHERE ID = ?"), {id}).toString());
    };
    EXPECT_EQ(
        row(rows[0]), std::make_pair(int(Schema::OutcomePending), QStringLiteral("it may have arrived")));
    EXPECT_EQ(row(rows[1]), std::make_pair(int(Schema::OutcomeFailed), QStringLiteral("550 no such user")));
    EXPECT_EQ(row(rows[2]), std::make_pair(int(Schema::OutcomeSent), QString()));
    EXPECT_EQ(row(rows[3]), std::make_pair(int(Schema::OutcomePending), QString()));
    EXPECT_FALSE(QFile::exists(left));
}

// A batch writes alike outcomes of neighbouring rows together: every row ends as the outcomes
// queued for it, in their order, say (the later of two for one row, a reason only where one was
// given, a row given none losing the one it had), and no row outside the batch changes.
TEST(RunHistoryBatches, ABatchOfMixedOutcomesLeavesEachRowAsItsLastOutcomeSays)
{
    constexpr int kRows = 260;
    // Every row starts with a reason of its own: a later outcome given none removes it.
    HistoryFile h = historyWithRows(kRows, QStringLiteral("earlier"));
    const QString& folder = h.folder;
    auto& db = h.db;
    const std::vector<qint64>& rows = h.rows;
    struct Expected
    {
        int outcome = Schema::OutcomePending;
        QString reason = QStringLiteral("earlier");
    };
    std::vector<Expected> expected(kRows);
    RunHistory history(folder);
    const auto queue = [&](int i, int outcome, const QString& reason = QString()) {
        history.queueOutcome(rows[static_cast<size_t>(i)], outcome, {}, reason);
        expected[static_cast<size_t>(i)] = {outcome, reason};
    };
    // Long runs of one outcome (longer than one statement takes), short ones, runs cut by a row
    // with a reason, a row queued twice, and rows the batch leaves out (every seventh after 200).
    for (int i = 0; i < 130; ++i)
        queue(i, Schema::OutcomeSent);
    queue(130, Schema::OutcomeFailed, QStringLiteral("550 no such user"));
    for (int i = 131; i < 136; ++i)
        queue(i, Schema::OutcomeBlacklisted);
    queue(136, Schema::OutcomePending, QStringLiteral("it may have arrived"));
    queue(137, Schema::OutcomePending);
    queue(138, Schema::OutcomeFailed, QStringLiteral("554 refused"));
    queue(139, Schema::OutcomeFailed);
    queue(140, Schema::OutcomeFailed, QStringLiteral("550 another"));
    for (int i = 141; i < 180; ++i)
        queue(i, i % 3 == 0 ? Schema::OutcomeDuplicate : Schema::OutcomeInvalid);
    queue(5, Schema::OutcomeFailed, QStringLiteral("552 mailbox full"));
    queue(6, Schema::OutcomeInvalid);
    queue(180, Schema::OutcomeSent);
    queue(180, Schema::OutcomeDuplicate);
    for (int i = 181; i < kRows; ++i) {
        if (i < 200 || i % 7 != 0)
            queue(i, Schema::OutcomeSent);
    }
    history.flush();

    auto st =
        db->prepare(QStringLiteral("SELECT ID, outcome, sent, reason FROM history_addresses ORDER BY ID"));
    int seen = 0;
    while (st.next()) {
        const auto at = std::find(rows.begin(), rows.end(), st.integer(0));
        ASSERT_NE(at, rows.end());
        const Expected& e = expected[static_cast<size_t>(at - rows.begin())];
        const int i = static_cast<int>(at - rows.begin());
        EXPECT_EQ(st.integer(1), e.outcome) << "row " << i;
        EXPECT_EQ(st.integer(2), e.outcome == Schema::OutcomeSent ? 1 : 0) << "row " << i;
        EXPECT_EQ(st.value(3).isNull(), e.reason.isEmpty()) << "row " << i;
        EXPECT_EQ(st.text(3), e.reason) << "row " << i;
        ++seen;
    }
    EXPECT_EQ(seen, kRows);
}

}  // namespace
