#pragma once

// The modal run window of a mailing: a new mailing sent now (interactive), a due scheduled
// mailing (unattended: no box, it closes itself) and the completion of an interrupted mailing
// (the same window with the engine in completion state). The run starts at the window's first
// activation and executes inside it; the window shows the engine's progress, offers Pause, Play,
// Stop, Cancel and compact mode, and refuses to be closed while the run goes on.
//
// Callers open it with run(): take the sending lock, clear SendWindowExited, prepare, show it
// modally only when SendWindowExited is still false, then release the window, clear the flag and
// release the lock.

#include <QDialog>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <optional>
#include <utility>

#include "RunSettings.h"
#include "frmLog.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWidget;
class SendingEngine;

class frmInviaSMTP : public QDialog
{
    Q_OBJECT

public:
    explicit frmInviaSMTP(QWidget* parent = nullptr);
    ~frmInviaSMTP() override;

    // Outcome of run() for its caller.
    struct Result
    {
        bool started = false;  // the lock was taken and the window prepared
        bool lockRefused = false;  // another user is sending (or the lock's state is unknown)
        bool ran = false;  // the mailing ran (the window was shown and activated)
        qint64 mailingId = 0;
        qint64 confirmed = 0;
        bool complete = false;
        QString failureReason;  // why an unattended run did not take place, for its caller
    };

    // The five steps of opening a run window. `completionMailingId` only for a completion run.
    // An interactive refusal by the lock shows second-table text 11; an unattended one only
    // reports it in the result.
    static Result run(const RunSettings& settings, QWidget* parent, qint64 completionMailingId = 0);
    // Steps two to five, for a caller that holds the sending lock itself.
    static Result openWindow(const RunSettings& settings, QWidget* parent, qint64 completionMailingId = 0);

    void PrepareForImmediateSending(const RunSettings& settings);
    void PrepareForScheduledSending(const RunSettings& settings);
    void PrepareForCompletion(const RunSettings& settings, qint64 mailingId);
    // Notices go to message boxes (not only to the log): every run but an unattended one.
    bool ImmediateSending() const;
    void ExitInviaSMTP();
    QString GetFullLog() const;

    SendingEngine& engine() { return *m_engine; }
    frmLog* logViewer() const { return m_frmLog; }
    bool InteractiveRun() const;

    // The window that compact mode parks (default: the parent's top-level window).
    static void setMainWindow(QWidget* main);

    void MakeAllMinimized();
    void MakeAllNormal();
    void MakeThisMinimized();
    void MakeThisNormal(bool ShowMin);

    // Controls by their names, for tests and snapshots.
    QPushButton* cmdOK() const { return m_cmdOK; }
    QPushButton* cmdAnnulla() const { return m_cmdAnnulla; }
    QPushButton* cmdLog() const { return m_cmdLog; }
    QToolButton* cmdPlay() const { return m_cmdPlay; }
    QToolButton* cmdPause() const { return m_cmdPause; }
    QToolButton* cmdStop() const { return m_cmdStop; }
    QToolButton* cmdMinimize() const { return m_cmdMinimize; }
    QToolButton* cmdMaximize() const { return m_cmdMaximize; }
    // The status, the counter and the progress as they stand, anything given since the last turn
    // of the event loop included.
    QLabel* lblStatus()
    {
        showPending();
        return m_lblStatus;
    }
    QLabel* lblSent()
    {
        showPending();
        return m_lblSent;
    }
    QLabel* lblSize() const { return m_lblSize; }
    QProgressBar* ProgressBar1()
    {
        showPending();
        return m_progress;
    }
    // The box with every line given to it so far.
    QPlainTextEdit* txtLog()
    {
        showPending();
        return m_txtLog;
    }

Q_SIGNALS:
    // The run has ended (final status shown).
    void runEnded();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Activate();
    void cmdStop_Click();
    void cmdPause_Click();
    void cmdPlay_Click();
    void cmdLog_Click();
    void onFinished(const QString& logFile);
    // The common end of the three preparations: the engine prepared with the settings (and, for
    // a completion, the mailing); the window closes when it cannot start.
    void FinishLoading(const RunSettings& settings, qint64 mailingId);
    void appendLog(const QString& line);
    void flushLog();
    // Shows the status, counter, progress and lines given since the last turn of the event loop.
    void showLater();
    void showPending();
    void layoutStatus();
    void showSizes(const QString& text);
    bool closeRequest();

    SendingEngine* m_engine;
    QPointer<frmLog> m_frmLog;
    bool m_alreadyActivated = false;
    bool m_exiting = false;
    bool m_thisMinimized = false;
    bool m_allMinimized = false;
    QRect m_normalRect;
    QRect m_mainRect;
    Qt::WindowStates m_mainState;
    bool m_mainHidden = false;

    QWidget* m_picTitleBar;
    QLabel* m_lblRelease;
    QToolButton* m_cmdPlay;
    QToolButton* m_cmdPause;
    QToolButton* m_cmdStop;
    QToolButton* m_cmdMinimize;
    QToolButton* m_cmdMaximize;
    QLabel* m_lblStatus;
    QString m_statusText;  // the engine's status, as it gave it
    QLabel* m_lblSent;
    QProgressBar* m_progress;
    QPushButton* m_cmdOK;
    QPushButton* m_cmdAnnulla;
    QPushButton* m_cmdLog;
    QPlainTextEdit* m_txtLog;
    // The lines given since the box was last written, each with its line end.
    QString m_logPending;
    std::optional<QString> m_sentPending;
    bool m_statusPending = false;
    std::optional<std::pair<qint64, qint64>> m_progressPending;
    QTimer* m_logTimer;
    QWidget* m_picStatus;
    QLabel* m_lblSize;
    // The sizes' font as the window was laid out; a long text may take a smaller one.
    std::optional<QFont> m_sizeFont;
};

// The completion's run window: the same window and engine, in completion state
// (frmInviaSMTP::run with a completion's settings and its mailing).
using frmCompletaSMTP = frmInviaSMTP;
