#include "PluginProcess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QWidget>

#include <sys/mman.h>
#include <unistd.h>

#include "ErrorTrap.h"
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

bool PluginProcess::startDetached(const QString& program, const QStringList& arguments, const QString& secretLine,
                                  qint64* pid)
{
    VBW_PROC("PluginProcess", "startDetached", VBW_ARG(program));
    if (program.isEmpty()) {
        return false;
    }
    const SecretInput input(secretLine);
    if (input.failed(secretLine)) {
        VBWPROTECTOR::WriteToLogFile(QStringLiteral("plug-in %1: its standard input could not be prepared").arg(program));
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

bool PluginProcess::startAndWait(const QString& program, const QStringList& arguments, const QString& secretLine,
                                 QWidget* mainWindow, std::function<void(bool started)> done)
{
    VBW_PROC("PluginProcess", "startAndWait", VBW_ARG(program));
    if (m_process) {
        // The main window is disabled while a plug-in runs; nothing else may start a second one.
        VBWPROTECTOR::WriteToLogFile(QStringLiteral("plug-in %1 not started: another plug-in is running").arg(program));
        return false;
    }
    m_window = mainWindow;
    m_done = std::move(done);
    if (m_window) {
        m_window->setEnabled(false);
    }
    m_process = new QProcess(QCoreApplication::instance());
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    m_process->setWorkingDirectory(folderOf(program));
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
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
    m_process->start(QIODevice::WriteOnly);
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
    if (!started) {
        VBWPROTECTOR::WriteToLogFile(QStringLiteral("plug-in %1 could not be started").arg(p->program()));
    }
    if (m_window) {
        m_window->setEnabled(true);
    }
    m_window.clear();
    std::function<void(bool)> done = std::move(m_done);
    m_done = nullptr;
    // The plug-in's answer is carried out (pages switched, boxes put) once the process's
    // callback has returned.
    QMetaObject::invokeMethod(
        this,
        [this, done, started] {
            if (done) {
                done(started);
            }
            Q_EMIT waitOver(started);
        },
        Qt::QueuedConnection);
}
