#pragma once

// The one sending engine: a run of a new mailing (interactive, or unattended for a due scheduled
// mailing) and the completion of an interrupted mailing are the same engine, started in a
// different state. It has no window: the run window (frmInviaSMTP) shows what it signals, and the
// benchmark and the reliability test run it with no window at all.
//
// A run, in order:
//   - a new mailing writes its mailing row and one pending row per recipient in one transaction
//     before anything is sent (a completion works on the rows its mailing already has);
//   - the queue is configured for the route, with the blacklists;
//   - every pending row is taken in ID order: its contact's values are merged into the base
//     message, the message's bytes are written into the skeleton made once per run and handed
//     to the queue in memory with the row's address as the envelope recipient; duplicates and
//     invalid addresses are recorded as such without a message;
//   - each outcome the queue reports is written to its row in short batches, so the rows marked
//     sent are the messages the server accepted (a killed run loses at most one batch);
//   - message and block pauses wait on timers; Stop ends them at once;
//   - at the end the mailing is complete when none of its rows is pending, and the run files are
//     written.
//
// Queue events arrive whenever the engine waits (inside SendMessage, the pauses, the final wait);
// the handlers touch only the counters, the lists, the log and the history rows.

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <vector>
#include <memory>
#include <unordered_map>
#include <vector>

#include "BuildAhead.h"
#include "HandedOverSet.h"
#include "RepeatFilter.h"
#include "MailMessage.h"
#include "RecipientMerge.h"
#include "RunHistory.h"
#include "RunPrompts.h"
#include "RunSettings.h"
#include "SpooledText.h"

class WodQueue;

namespace vdb {
class Database;
class Statement;
}  // namespace vdb

class SendingEngine : public QObject
{
    Q_OBJECT

public:
    // The blacklists a run uses, addresses and domains, one entry per line; none when the
    // source has nothing newer than what list.db holds. The program installs the blacklist
    // page's boxes (its pending edits stored first); without a source, or when it gives none,
    // the run reads the stored blacklist of list.db.
    using BlacklistSource = std::function<std::optional<std::pair<QString, QString>>()>;
    static void setBlacklistSource(BlacklistSource source);

    // Where a run works: the data folder (its databases and run files, no trailing separator) and
    // the password of its list.db ("" = none), given by whoever starts the engine. The password is
    // held in memory only: never logged, traced or shown.
    struct DataStore
    {
        QString folder;
        QString dbPassword;
    };

    explicit SendingEngine(DataStore store, QObject* parent = nullptr);
    ~SendingEngine() override;

    // Preparation. A new mailing: the settings (kind Interactive or Unattended). A completion:
    // the settings (kind Completion) and the mailing's ID. False when the run cannot start; the
    // problem was reported (a box in interactive runs, the log in unattended ones) and is in
    // failureReason().
    bool prepare(const RunSettings& settings, qint64 completionMailingId = 0);

    // The first activation: runs the whole mailing and returns when it has ended. False when
    // there was nothing to run (no recipient, or a completion with nothing pending): the window
    // then closes at once.
    bool activate();

    // The window's commands.
    void stop();  // Stop, Cancel, a refused close, Abort
    void pauseQueue();  // Pause
    void continueQueue();  // Play

    bool runInProgress() const { return m_runInProgress; }
    bool stopRequested() const { return m_stopRequested; }
    bool interactive() const { return m_settings.kind != RunKind::Unattended; }
    RunKind kind() const { return m_settings.kind; }
    const RunSettings& settings() const { return m_settings; }
    WodQueue& queue() { return *m_queue; }

    // Appends a line to the run log.
    void AddTotxtLog(const QString& line);
    QString GetFullLog() const { return m_fullLog.text(); }

    // Results.
    qint64 mailingId() const { return m_mailingId; }
    qint64 confirmedCount() const { return m_confirmedCount; }
    // The addresses confirmed for this mailing so far, earlier runs' first, in the order of the
    // confirmations (what <ID>.txt holds at the end).
    QStringList ConfirmedAddresses() const;
    qint64 runSentCount() const { return m_trackedSentCount; }
    qint64 recipientCount() const { return m_total; }
    qint64 duplicateCount() const { return m_duplicates; }
    qint64 invalidCount() const { return m_invalid; }
    bool complete() const { return m_complete; }
    QString failureReason() const { return m_failureReason; }
    QString statusText() const;
    QString logFilePath() const { return m_settings.LogFile; }
    QStringList warnings() const { return m_warnings; }

    // What the run tells and asks its watcher (the run window's boxes); none: the run log and the
    // safe answers.
    void setPrompts(std::unique_ptr<RunPrompts> prompts) { m_prompts = std::move(prompts); }

Q_SIGNALS:
    void statusChanged(const QString& text);
    void progressChanged(qint64 value, qint64 maximum);
    void sizeChanged(const QString& text);
    void bytesChanged(const QString& text);
    void logAdded(const QString& line);
    // The mailing and its recipient rows are recorded.
    void mailingRecorded(qint64 mailingId);
    // The queue has finished; the run writes its end texts and files next.
    void finishing();
    // The run has ended: the final status and the run files are written; `logFile` holds the log
    // of this run.
    void finished(const QString& logFile);
    // Internal: wake the engine's waits.
    void stopSignal();
    void resumeSignal();

private:
    void report(RunPrompts::Kind kind, int number, const QString& text);
    void setStatus(const QString& text);
    // The status of the recipient being handed to the queue, with the counts.
    void setRecipientStatus(const QString& recipient);
    QString recipientStatus(const QString& recipient) const;
    void setProgress(qint64 value);
    void SendSMTP();
    bool Connetti(bool UseRelay);
    int InviaMessaggio(const QString& recipient, const RunHistory::Recipient& row, BuildAhead::Built& built);
    void openConfirmedFile();
    void placeConfirmedFile();
    // <ID>.txt with what a killed run left in <ID>.txt.run folded in (the old lines, then the
    // killed run's) and any address the history has as sent; its lines.
    QStringList foldConfirmedFiles();
    // The merged message of `row`, from the builder; false when its contact no longer exists or
    // its To or Subject could not be set.
    bool builtMessage(const RunHistory::Recipient& row, BuildAhead::Built* built);
    // Reads the contacts of `first` (or of the rows after the last one given) and of the next
    // pending rows in one statement, and gives them to the builder.
    void buildAhead(const RunHistory::Recipient* first);
    // email, name, info1..info13 of up to kReadAhead contacts by ID.
    std::unordered_map<qint64, std::array<QString, 15>> readContacts(const std::vector<qint64>& ids);
    void Pause(int seconds);
    void waitWhileQueuePaused();
    bool refill();
    void endOfRun();

    void onMessageFinished(const QString& address, qint32 idMailing, qint32 idRow, int outcome,
        qint32 errorNumber, const QString& errorText, int replyCode);
    void onError(const QString& address, qint32& number, QString& text, bool& directSend);
    // After a socket error of the relay: waits for the paused queue's connections, then asks
    // whether to abort, retry or ignore such errors from now on.
    void askAfterSocketError(const QString& errorText);
    void onBytesSent(double bytes);
    void writeConfirmed();

    std::pair<QString, QString> blacklists();

    const DataStore m_store;
    RunSettings m_settings;
    std::unique_ptr<WodQueue> m_queue;
    std::unique_ptr<RunHistory> m_history;
    std::unique_ptr<vdb::Database> m_listDb;
    // The contact read of the merge, prepared once per run.
    std::unique_ptr<vdb::Statement> m_contactRead;
    MailMessage m_message;
    RecipientMerge m_merge;
    // The messages of the next recipients, built in a thread of their own during the run; the
    // rows given to it and not taken yet, in order, with the time their contacts were read; the
    // clock of those reads.
    std::unique_ptr<BuildAhead> m_builder;
    std::deque<std::pair<qint64, qint64>> m_building;
    QElapsedTimer m_runClock;
    // Since the event loop last turned, while the run hands its messages to the queue.
    QElapsedTimer m_turnClock;
    std::unique_ptr<RunPrompts> m_prompts;

    bool m_prepared = false;
    bool m_activated = false;
    bool m_runInProgress = false;
    bool m_stopRequested = false;
    bool m_trackingRefused = false;  // the tracking service refused the mailing: nothing to report
    // A completion whose start could not read the history: the counts on record stand.
    bool m_countUnknown = false;
    bool m_ignoreSocketErrors = false;
    // A socket-error question is waiting to be put or is up; the errors that come meanwhile.
    struct HeldError
    {
        QString address;
        qint32 number = 0;
        QString text;
        bool directSend = false;
    };
    bool m_socketQuestion = false;
    std::vector<HeldError> m_heldErrors;
    // Every line of the run; a line per recipient, so its older part waits in a private file.
    SpooledText m_fullLog;
    QString m_status;
    // The recipient the status is about when it was not written out yet (m_status holds it otherwise).
    QString m_statusRecipient;
    bool m_statusOfRecipient = false;
    QString m_failureReason;
    QStringList m_warnings;
    QString m_mailingCode;

    qint64 m_mailingId = 0;
    qint64 m_total = 0;
    qint64 m_progress = 0;
    qint64 m_processed = 0;
    qint64 m_confirmedCount = 0;
    qint64 m_trackedSentCount = 0;
    qint64 m_duplicates = 0;
    qint64 m_invalid = 0;
    bool m_complete = false;
    HandedOverSet m_handedOver;  // addresses handed to the queue or already sent
    RepeatFilter m_repeats;  // which of the run's addresses the set need keep at all
    // The confirmed addresses in the order of the confirmations, written with each committed
    // batch of the history (the earlier runs' first); it becomes <ID>.txt at the end.
    std::unique_ptr<class QFile> m_confirmedOut;
    QByteArray m_confirmedPending;  // confirmations of the batch being committed
    bool m_confirmedPlaced = false;  // this run's confirmations became <ID>.txt at its end
    std::deque<RunHistory::Recipient> m_pending;
    qint64 m_lastRowId = 0;
    bool m_noMoreRows = false;

    int m_pauseTicks = 0;
};
