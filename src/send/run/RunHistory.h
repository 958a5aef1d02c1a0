#pragma once

// The history side of a run: the mailing row and every recipient row written in one transaction
// before anything is sent, the outcomes of the recipients written as they come in short batches,
// and the completeness of a mailing counted over its own rows (complete = none pending).
//
// Every outcome is also appended at once to the mailing's confirmation journal (<ID>.ok beside the
// history database) before it waits for its batch: a killed program loses nothing the journal
// holds, and the next run of the mailing applies the journal before it reads the rows. The
// database itself is written in batches of at most FlushRows rows or FlushMs milliseconds, each
// committed by a thread of its own over a connection of its own, so the run's thread neither
// spends its time on the batch's updates nor waits on the disk or on another user's lock; what a
// batch was waiting for runs back on this object's thread once the batch is committed.

#include <QByteArrayView>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace vdb {
class Database;
}

class RunHistory : public QObject
{
    Q_OBJECT

public:
    static constexpr int FlushRows = 1000;
    static constexpr int FlushMs = 200;

    // Opens <dataFolder>/history/history.db for writing and brings it to the current schema.
    // Throws vdb::DbError when it cannot.
    explicit RunHistory(const QString& dataFolder, QObject* parent = nullptr);
    ~RunHistory() override;

    // This object's own connection, once every batch handed to the writer is in.
    vdb::Database& db()
    {
        settle();
        return *m_db;
    }

    struct MailingRow
    {
        QDateTime date;
        QString title;
        QString listName;
        QString listCode;
        QString pop3mail;
    };

    // Writes the mailing and one pending row per recipient that `nextRecipient` yields (contact
    // ID and address; false when there is no more), all in one transaction. The mailing's ID, or
    // throws vdb::DbError with nothing written.
    // `withinRecord` runs with the new ID inside that transaction, before the commit: what a
    // recorded mailing needs at once (its stored message) is there before the mailing is; it
    // throws vdb::DbError to undo the record.
    qint64 recordMailing(const MailingRow& row,
        const std::function<bool(qint64* contactId, QString* email)>& nextRecipient,
        const std::function<void(qint64 mailingId)>& withinRecord = {});

    struct Recipient
    {
        qint64 rowId = 0;
        qint64 contactId = 0;
        QString email;
        int outcome = 0;
    };

    // Up to `limit` rows of the mailing with outcome `outcome` and an ID above `afterRowId`, by ID.
    std::vector<Recipient> rows(qint64 mailingId, int outcome, qint64 afterRowId, int limit);
    qint64 rowCount(qint64 mailingId);
    qint64 countWithOutcome(qint64 mailingId, int outcome);
    // The addresses of the rows already sent, by ID.
    std::vector<QString> sentAddresses(qint64 mailingId);
    // The same with the ID of each row.
    std::vector<std::pair<qint64, QString>> sentRows(qint64 mailingId);
    // The address of one row ("" when there is no such row).
    QString rowAddress(qint64 rowId);
    // Hands `f` the address of every row of the mailing, whatever its outcome, in no set order,
    // as UTF-8 valid only during the call.
    void forEachAddress(qint64 mailingId, const std::function<void(QByteArrayView address)>& f);

    // Queues an outcome for a row; written with the next batch (which the timer or a full queue
    // hands to the writer). `onWritten` runs on this object's thread once the outcome is
    // committed; a failed write keeps the row as it was, emits writeFailed with the reason, and
    // the row is not retried. `reason`: the server's answer kept with a Failed row, or why a row
    // stays Pending for the user to decide on (cut to 255 characters); a row given no reason
    // loses the one it had.
    void queueOutcome(
        qint64 rowId, int outcome, std::function<void()> onWritten = {}, const QString& reason = QString());
    // The reason kept with a row ("" when none).
    QString reason(qint64 rowId);
    // Journals the outcomes of `mailingId` from now on (path from RunFiles).
    void setJournal(const QString& path);
    // Applies a journal left by an earlier run to the rows and removes it; the rows it changed.
    qint64 applyJournal(const QString& path);
    // Writes what is queued and, when every batch of the run was written, removes the journal.
    void closeJournal();
    // Writes every queued outcome now, in one transaction, and waits until it and every batch
    // before it are in (their `onWritten` run and batchWritten is emitted before this returns).
    void flush();
    int queuedCount() const { return static_cast<int>(m_queue.size()); }

    // complete = 1 when none of the mailing's rows is pending; the answer is that test.
    bool markCompleteIfDone(qint64 mailingId);
    bool isComplete(qint64 mailingId);

    // The title, list name, list code and subscription address of a mailing; false when it is
    // not there.
    bool readMailing(qint64 mailingId, MailingRow* row);

Q_SIGNALS:
    // A batch could not be written; its rows stay as they were.
    void writeFailed(const QString& reason);
    // A batch was committed and the `onWritten` of each of its outcomes has run.
    void batchWritten();

private:
    struct Queued
    {
        qint64 rowId;
        int outcome;
        std::function<void()> onWritten;
        QString reason;
    };

    struct Written
    {
        std::vector<Queued> batch;
        QString error;  // empty when the batch was committed
    };
    class Writer;

    void writeJournal(const char* p, qsizetype n);
    // Hands what is queued to the writer as one batch, without waiting for it.
    void handOff();
    // Waits for every batch handed to the writer, then delivers them.
    void settle();
    // Runs what the committed batches were waiting for, in the order they were handed over.
    void deliver();
    // Once every batch handed over is committed: the journal keeps only what is still queued.
    void cutJournal();
    static void writeBatch(vdb::Database& db, const std::vector<Queued>& batch);

    // Rows a flush writes with one statement when their outcomes are alike.
    static constexpr int kRowsAStatement = 50;

    std::unique_ptr<vdb::Database> m_db;
    std::unique_ptr<Writer> m_writer;
    // Batches handed to the writer and not yet delivered, and the highest row ID among them.
    int m_inFlight = 0;
    qint64 m_inFlightTop = 0;
    std::vector<Queued> m_queue;
    std::unique_ptr<class QFile> m_journal;
    bool m_batchFailed = false;
    QTimer m_timer;
};
