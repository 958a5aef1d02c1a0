#include "PluginProcess.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cerrno>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include "ErrorTrap.h"
#include "PluginWaitNote.h"
#include "Trace.h"

namespace {

QString folderOf(const QString& program)
{
    return QFileInfo(program).absolutePath();
}

// An anonymous in-memory file holding the secret line, for the standard input of a program that
// is not ours to wait for: nothing reaches a disk, and the descriptor closes on exec.
class SecretInput
{
public:
    explicit SecretInput(const QString& line)
    {
        if (line.isEmpty()) {
            return;
        }
        m_fd = memfd_create("velmora-plugin-input", MFD_CLOEXEC);
        if (m_fd < 0) {
            return;
        }
        QByteArray bytes = line.toUtf8();
        const char* p = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, p, size_t(left));
            if (n <= 0) {
                break;
            }
            p += n;
            left -= n;
        }
        bytes.fill('\0');
        if (left != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~SecretInput()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    SecretInput(const SecretInput&) = delete;
    SecretInput& operator=(const SecretInput&) = delete;

    bool failed(const QString& line) const { return !line.isEmpty() && m_fd < 0; }
    // Opened afresh by the start (in this process or in the child before its program runs).
    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fd); }
    bool isSet() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace

PluginProcess& PluginProcess::instance()
{
    static PluginProcess* p = new PluginProcess();
    return *p;
}

bool PluginProcess::startDetached(
    const QString& program, const QStringList& arguments, const QString& secretLine, qint64* pid)
{
    VBW_PROC("PluginProcess", "startDetached", VBW_ARG(program));
    if (program.isEmpty()) {
        return false;
    }
    const SecretInput input(secretLine);
    if (input.failed(secretLine)) {
        VBWPROTECTOR::WriteToLogFile(
            QStringLiteral("plug-in %1: its standard input could not be prepared").arg(program));
        return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(folderOf(program));
    process.setStandardInputFile(input.isSet() ? input.path() : QProcess::nullDevice());
    const bool ok = process.startDetached(pid);
    if (!ok) {
        VBWPROTECTOR::WriteToLogFile(QStringLiteral("plug-in %1 could not be started").arg(program));
    }
    return ok;
}

bool PluginProcess::startAndWait(const QString& title, const QString& program, const QStringList& arguments,
    const QString& secretLine, QWidget* mainWindow, std::function<void(bool ran)> done)
{
    VBW_PROC("PluginProcess", "startAndWait", VBW_ARG(title), VBW_ARG(program));
    if (m_process) {
        // The main window is disabled while a plug-in runs; nothing else may start a second one.
        VBWPROTECTOR::WriteToLogFile(
            QStringLiteral("plug-in %1 not started: another plug-in is running").arg(program));
        return false;
    }
    m_window = mainWindow;
    m_done = std::move(done);
    m_stopped = false;
    m_group = 0;
    if (m_window) {
        m_window->setEnabled(false);
    }
    m_process = new QProcess(QCoreApplication::instance());
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    m_process->setWorkingDirectory(folderOf(program));
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    // A process group of its own: stopping the wait ends the plug-in and whatever it started.
    m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(m_process, &QProcess::finished, this, [this] { end(true); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            end(false);
        }
    });
    // The secret line goes in once the program runs, and its input is closed behind it.
    QByteArray input = secretLine.toUtf8();
    connect(m_process, &QProcess::started, this, [this, input]() mutable {
        if (m_process) {
            if (!input.isEmpty()) {
                m_process->write(input);
            }
            m_process->closeWriteChannel();
        }
        input.fill('\0');
    });
    // The note is up before the start, so a start that fails at once takes it away with the wait.
    const QString shownTitle = title.isEmpty() ? QFileInfo(program).fileName() : title;
    m_note = new PluginWaitNote(shownTitle, m_window);
    // A window of its own: it answers while the window it belongs to is disabled.
    m_note->setEnabled(true);
    connect(m_note, &PluginWaitNote::stopRequested, this, &PluginProcess::stopWaiting);
    m_note->show();
    if (m_window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    m_process->start(QIODevice::WriteOnly);
    return true;
}

PluginWaitNote* PluginProcess::note() const
{
    return m_note.data();
}

void PluginProcess::stopWaiting()
{
    VBW_PROC("PluginProcess", "stopWaiting");
    if (!m_process || m_stopped) {
        return;
    }
    m_stopped = true;
    m_group = m_process->processId();
    VBWPROTECTOR::WriteToLogFile(
        QStringLiteral("plug-in %1: the user stopped waiting for it; it is ended").arg(m_process->program()));
    if (m_note) {
        m_note->stopping();
    }
    signalGroup(SIGTERM);
    // A plug-in that does not end when asked is killed; its end then ends the wait.
    m_grace = new QTimer(this);
    m_grace->setSingleShot(true);
    connect(m_grace, &QTimer::timeout, this, [this] { signalGroup(SIGKILL); });
    m_grace->start(StopGraceMs);
}

void PluginProcess::signalGroup(int signal) const
{
    const pid_t pid = pid_t(m_group);
    if (pid <= 0) {
        return;
    }
    // Before its program runs the child may not lead its group yet: then only the child is there.
    if (::kill(-pid, signal) != 0 && errno == ESRCH && m_process) {
        ::kill(pid, signal);
    }
}

bool PluginProcess::isForWaitingWindow(QObject* watched) const
{
    if (!m_window || !watched) {
        return false;
    }
    QWidget* widget = nullptr;
    if (watched->isWidgetType()) {
        widget = static_cast<QWidget*>(watched);
    } else if (watched->isWindowType()) {
        // The events reach a window's surface before its widgets.
        const QWindow* surface = static_cast<QWindow*>(watched);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->windowHandle() == surface) {
                widget = top;
                break;
            }
        }
    }
    // The main window and the windows it owns, but not the note, which is one of them.
    for (QWidget* w = widget ? widget->window() : nullptr; w;
         w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        if (w == m_note.data()) {
            return false;
        }
        if (w == m_window.data()) {
            return true;
        }
    }
    return false;
}

bool PluginProcess::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Close:
        break;
    case QEvent::ShortcutOverride:
        // Taken as a key of its own, so no shortcut of the window runs; the key is refused next.
        if (isForWaitingWindow(watched)) {
            event->accept();
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
        return isForWaitingWindow(watched);
    default:
        return false;
    }
    if (!isForWaitingWindow(watched)) {
        return false;
    }
    if (event->type() == QEvent::Close) {
        // The program's own closes (its end) go on; the user's close box is a command like any.
        if (!event->spontaneous()) {
            return false;
        }
        event->ignore();
    } else if (event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
            // A modifier alone is no command yet.
            return true;
        default:
            break;
        }
    }
    if (m_note) {
        m_note->refuse();
    }
    return true;
}

qint64 PluginProcess::waitingPid() const
{
    return m_process ? m_process->processId() : 0;
}

void PluginProcess::end(bool started)
{
    VBW_PROC("PluginProcess", "end", VBW_ARG(started));
    if (!m_process) {
        return;
    }
    QProcess* p = m_process;
    m_process = nullptr;
    p->disconnect(this);
    p->deleteLater();
    QCoreApplication::instance()->removeEventFilter(this);
    if (m_grace) {
        m_grace->stop();
        m_grace->deleteLater();
        m_grace = nullptr;
    }
    const bool stopped = m_stopped;
    if (stopped) {
        // What the stopped plug-in started and left behind goes with it.
        signalGroup(SIGKILL);
    }
    m_stopped = false;
    m_group = 0;
    if (!started) {
        VBWPROTECTOR::WriteToLogFile(QStringLiteral("plug-in %1 could not be started").arg(p->program()));
    }
    if (m_note) {
        m_note->hide();
        m_note->deleteLater();
        m_note.clear();
    }
    if (m_window) {
        m_window->setEnabled(true);
    }
    m_window.clear();
    std::function<void(bool)> done = std::move(m_done);
    m_done = nullptr;
    const bool ran = started && !stopped;
    // The plug-in's answer is carried out (pages switched, boxes put) once the process's
    // callback has returned.
    QMetaObject::invokeMethod(
        this,
        [this, done, ran] {
            if (done) {
                done(ran);
            }
            Q_EMIT waitOver(ran);
        },
        Qt::QueuedConnection);
}
