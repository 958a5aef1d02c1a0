#pragma once

// Starts plug-in programs: with an argument vector, never through a shell, in the plug-in's own
// folder. A secret line (the database password) reaches the plug-in on its standard input only.
//
// startDetached serves the plug-ins the program does not wait for (they outlive the program);
// startAndWait the one it waits for: the main window is disabled until the plug-in's process
// ends, and `done` then runs once, after the window is enabled again (true: the plug-in ran;
// false: it did not start). The wait is the process's own end signal; nothing polls.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QProcess;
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
    // Otherwise `done` runs exactly once, now or later.
    bool startAndWait(const QString& program, const QStringList& arguments, const QString& secretLine,
                      QWidget* mainWindow, std::function<void(bool started)> done);
    bool isWaiting() const { return m_process != nullptr; }
    // The process id of the plug-in being waited for, 0 when none.
    qint64 waitingPid() const;

Q_SIGNALS:
    // After `done` of a wait has run.
    void waitOver(bool started);

private:
    PluginProcess() = default;
    void end(bool started);

    QProcess* m_process = nullptr;
    QPointer<QWidget> m_window;
    std::function<void(bool)> m_done;
};
