#pragma once

// Starts plug-in programs: with an argument vector, never through a shell, in the plug-in's own
// folder. A secret line (the database password) reaches the plug-in on its standard input only.
//
// startDetached serves the plug-ins the program does not wait for (they outlive the program);
// startAndWait the one it waits for: the main window is disabled until the plug-in's process
// ends, and `done` then runs once, after the window is enabled again (true: the plug-in ran to its
// own end; false: it did not start, or the user stopped the wait). The wait is the process's own
// end signal; nothing polls.
//
// While it waits, a note (PluginWaitNote) names the plug-in and offers to stop waiting. A command
// given to the main window meanwhile (a click, a key, its close box) is refused there with that
// reason, and the note comes to the front. Stopping ends the plug-in: its process group is asked
// to end and, when it has not ended after StopGraceMs, killed; the answer of a plug-in stopped so
// is not carried out.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class PluginWaitNote;
class QProcess;
class QTimer;
class QWidget;

class PluginProcess : public QObject
{
    Q_OBJECT
public:
    static PluginProcess& instance();

    // False when the program could not be started. `pid` receives the started process's id.
    static bool startDetached(const QString& program, const QStringList& arguments, const QString& secretLine,
        qint64* pid = nullptr);

    // False when another plug-in is being waited for: nothing starts and `done` does not run.
    // Otherwise `done` runs exactly once, now or later. `title` names the plug-in on the note.
    bool startAndWait(const QString& title, const QString& program, const QStringList& arguments,
        const QString& secretLine, QWidget* mainWindow, std::function<void(bool ran)> done);
    bool isWaiting() const { return m_process != nullptr; }
    // The process id of the plug-in being waited for, 0 when none.
    qint64 waitingPid() const;
    // The note on screen while a plug-in is waited for; null when none is.
    PluginWaitNote* note() const;
    // Ends the plug-in being waited for (the note's button); nothing when none is.
    void stopWaiting();

    // How long a plug-in asked to end may take before it is killed.
    static constexpr int StopGraceMs = 2000;

Q_SIGNALS:
    // After `done` of a wait has run.
    void waitOver(bool ran);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PluginProcess() = default;
    void end(bool started);
    bool isForWaitingWindow(QObject* watched) const;
    void signalGroup(int signal) const;

    QProcess* m_process = nullptr;
    QPointer<QWidget> m_window;
    QPointer<PluginWaitNote> m_note;
    QTimer* m_grace = nullptr;
    qint64 m_group = 0;
    bool m_stopped = false;
    std::function<void(bool)> m_done;
};
