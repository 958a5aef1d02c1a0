/*
 * Hands a text out for editing and brings it back through signals, one edit at a time. start()
 * either runs the modal dialog to its end, or writes the work file and launches a process whose
 * signals later lead to processEnded() or to the start-failure handler. Both of those go through
 * finish(), which clears m_process before ended() goes out, so a slot on ended() can already start
 * the next edit.
 */
#include "BlacklistEditor.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>

#include "Charsets.h"
#include "DialogService.h"
#include "SearchTexts.h"
#include "Settings.h"
#include "SpecialFolders.h"
#include "frmBlacklistEditor.h"

BlacklistEditor::BlacklistEditor(QObject* parent)
    : QObject(parent)
{
}

BlacklistEditor::~BlacklistEditor()
{
    if (m_process) {
        // The program ends while the editor is open: the editor keeps running on its own.
        m_process->disconnect(this);
        // Left as a child, the QProcess would be deleted with this object, and deleting a running
        // QProcess kills its program.
        m_process->setParent(nullptr);
    }
}

QStringList BlacklistEditor::editorCommand()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"VISUAL", "EDITOR"}) {
        // A blank variable splits into an empty list, so the loop moves on to the next name;
        // myedit -w gives the program myedit and the argument -w.
        const QStringList cmd = QProcess::splitCommand(env.value(QString::fromLatin1(name)).trimmed());
        if (!cmd.isEmpty()) {
            return cmd;
        }
    }
    return QProcess::splitCommand(Module1::GetSettingX(
        Module1::AppName, QStringLiteral("Main"), QStringLiteral("TextEditor"), QString())
                                      .trimmed());
}

QString BlacklistEditor::workFile()
{
    const QString folder = modGetDirs::WorkFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("blacklist.txt");
}

bool BlacklistEditor::start(const QString& text, QWidget* parent)
{
    if (m_process) {
        return true;  // one round trip at a time; the one under way goes on
    }
    const QStringList cmd = editorCommand();
    if (cmd.isEmpty()) {
        frmBlacklistEditor dlg(parent);
        dlg.setText(text);
        if (DialogService::instance().modalWindow(dlg) == QDialog::Accepted) {
            Q_EMIT edited(dlg.text());
        }
        Q_EMIT ended();
        return false;
    }

    m_file = workFile();
    bool ok = !m_file.isEmpty();
    if (ok) {
        QSaveFile f(m_file);
        // commit() replaces the work file only after a complete write, so a failure leaves the
        // earlier file as it was.
        ok = f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) == text.toUtf8().size() && f.commit();
    }
    if (!ok) {
        DialogService::show(DialogService::Icon::Warning,
            SearchTexts::text(SearchTexts::EditorFileFailed, m_file), QMessageBox::Ok,
            SearchTexts::EditorFileFailed, parent);
        Q_EMIT ended();
        return false;
    }

    m_process = new QProcess(this);
    m_process->setProgram(cmd.front());
    m_process->setArguments(cmd.mid(1) << m_file);
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(m_process, &QProcess::finished, this, [this] { processEnded(); });
    // The window may be closed while the editor starts; the guarded pointer then gives the message
    // a null parent instead of a dangling one.
    QPointer<QWidget> owner(parent);
    connect(m_process, &QProcess::errorOccurred, this, [this, owner](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            // The user named an editor that is not there (or cannot run): said, not swallowed.
            const QString program = m_process ? m_process->program() : QString();
            const QString why = m_process ? m_process->errorString() : QString();
            // finish() clears m_process, so the program name and the error text are copied before
            // it.
            finish();
            // Said once the process's callback has returned (the editor may be gone by then).
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [owner, program, why] {
                    DialogService::show(DialogService::Icon::Warning,
                        SearchTexts::text(SearchTexts::EditorNotStarted, program, why), QMessageBox::Ok,
                        SearchTexts::EditorNotStarted, owner.data());
                },
                Qt::QueuedConnection);
        }
    });
    m_process->start();
    // A start that fails at once has already passed through finish(), which leaves the pointer
    // null and the result false.
    return m_process != nullptr;
}

void BlacklistEditor::processEnded()
{
    QFile f(m_file);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.readAll();
        // After a read error the bytes may be incomplete, so they are dropped and only ended()
        // follows.
        if (f.error() == QFileDevice::NoError) {
            Q_EMIT edited(Charsets::decodeUtf8OrWindows1252(bytes));
        }
    }
    finish();
}

void BlacklistEditor::finish()
{
    if (m_process) {
        // This runs inside a signal of the process itself, so deletion has to wait for the event
        // loop.
        m_process->deleteLater();
        m_process = nullptr;
    }
    Q_EMIT ended();
}
