/*
 * Accepts a request to open an HTML file by two routes, the socket (receive) and the stored
 * settings (ModComm_ActionLoadHtmlFile), and joins them in take, which checks the file and hands
 * it to the composer page. A request that cannot go ahead yet, because of the hold or an open
 * modal window, sits in m_pending, a single slot where a newer file replaces an older one. setHeld
 * and the m_modalWait timer feed it back through take, so the file is checked again on a later
 * attempt.
 */
#include "HtmlHandOver.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include "DialogService.h"
#include "ErrorTrap.h"
#include "MDIForm1.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "Settings.h"
#include "ShellGlobals.h"

namespace {

QString setting(const char* key)
{
    return Module1::GetSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Action"), QString::fromLatin1(key));
}

void saveSetting(const char* key, const QString& value)
{
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Action"), QString::fromLatin1(key), value);
}

// A request waits at most this many turns of 500 ms for a modal window to close.
constexpr int kModalWaitTurns = 240;

}  // namespace

HtmlHandOver& HtmlHandOver::instance()
{
    static HtmlHandOver* inst = new HtmlHandOver();
    return *inst;
}

HtmlHandOver::HtmlHandOver()
{
    setObjectName(QStringLiteral("HtmlHandOver"));
    m_modalWait.setInterval(500);
    connect(&m_modalWait, &QTimer::timeout, this, [this]() {
        if (QApplication::activeModalWidget() && ++m_modalWaitTurns < kModalWaitTurns) {
            return;
        }
        m_modalWait.stop();
        // Moved out of the slot before the call, because take may put the same file back into
        // m_pending; clearing afterwards would lose it.
        const QString file = m_pending;
        m_pending.clear();
        if (!file.isEmpty()) {
            take(file);
        }
    });
}

void HtmlHandOver::reset()
{
    m_held = false;
    m_pending.clear();
    m_modalWait.stop();
    m_modalWaitTurns = 0;
}

bool HtmlHandOver::isAcceptableHtmlFile(const QString& path, int* number)
{
    // The refusal number is set first so that the early returns below report it; only the full
    // pass at the end sets it to 0.
    if (number) {
        *number = MsgNotHtmlFile;
    }
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        // A relative name would be resolved in this copy's folder, not the sender's.
        return false;
    }
    const QFileInfo fi(path);
    const QString suffix = fi.suffix().toLower();
    if (suffix != QLatin1String("htm") && suffix != QLatin1String("html")) {
        return false;
    }
    // A link is followed: what counts is the file it leads to.
    const QFileInfo target(fi.canonicalFilePath());
    // The canonical path is empty when the file is missing or the link leads nowhere.
    if (fi.canonicalFilePath().isEmpty() || !target.isFile() || !target.isReadable()) {
        return false;
    }
    if (number) {
        *number = 0;
    }
    return true;
}

void HtmlHandOver::receive(const QString& file)
{
    VBW_PROC("MDIForm1", "txtComm_Change", VBW_ARG(file));
    if (file.isEmpty()) {
        return;
    }
    if (m_held) {
        m_pending = file;
        return;
    }
    QMetaObject::invokeMethod(this, [this, file]() { take(file); }, Qt::QueuedConnection);
}

void HtmlHandOver::ModComm_ActionLoadHtmlFile()
{
    VBW_PROC("modCommunication", "ModComm_ActionLoadHtmlFile");
    const QString file = setting("LoadHtml").trimmed();
    if (file.isEmpty()) {
        return;
    }
    const QString stamp = setting("LoadHtmlTime").trimmed();
    // Cleared before the stamp is judged, so a stale or malformed request is not met again at the
    // next call.
    saveSetting("LoadHtml", QString());
    saveSetting("LoadHtmlTime", QString());
    const QDateTime when = QDateTime::fromString(stamp, Qt::ISODate);
    if (!when.isValid()) {
        return;
    }
    const qint64 age = when.secsTo(QDateTime::currentDateTime());
    // A stamp in the future gives a negative age and is dropped too. Stamped 10:00:00, a request
    // is still taken at 10:01:00 (age 60) and dropped at 10:01:01 (age 61).
    if (age < 0 || age > MaxAgeSeconds) {
        return;
    }
    if (m_held) {
        m_pending = file;
        return;
    }
    take(file);
}

void HtmlHandOver::setHeld(bool held)
{
    m_held = held;
    if (!held && !m_pending.isEmpty()) {
        const QString file = m_pending;
        m_pending.clear();
        QMetaObject::invokeMethod(this, [this, file]() { take(file); }, Qt::QueuedConnection);
    }
}

void HtmlHandOver::clearStored(const QString& file)
{
    // The same request can arrive by socket and also lie in the settings; clearing it here keeps
    // it from being taken twice. A stored request for another file stays.
    if (setting("LoadHtml").trimmed() == file) {
        saveSetting("LoadHtml", QString());
        saveSetting("LoadHtmlTime", QString());
    }
}

void HtmlHandOver::take(const QString& file)
{
    VBW_PROC("modCommunication", "ModComm_ActionLoadHtmlFile", VBW_ARG(file));
    // Tested before clearStored, so a socket request that is held leaves its stored copy in place.
    if (m_held) {
        m_pending = file;
        return;
    }
    clearStored(file);
    int number = 0;
    if (!isAcceptableHtmlFile(file, &number)) {
        refuse(file, number);
        return;
    }
    if (QApplication::activeModalWidget()) {
        // A dialog is up: the composer is taken over when it has closed.
        m_pending = file;
        m_modalWaitTurns = 0;
        m_modalWait.start();
        return;
    }
    QWidget* composer = PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Componi));
    // indexOfMethod needs the exact normalized signature and gives -1 without a match, so a
    // composer lacking the member is refused before any page is brought forward.
    if (!composer || composer->metaObject()->indexOfMethod("ImportHtmlFile(QString)") < 0) {
        refuse(file, MsgNoComposer);
        return;
    }
    if (MDIForm1* w = MDIForm1::instance()) {
        VBW_TRAP(w->SelectKey(QString::fromLatin1(Shell::PageKey::Componi), false));
    }
    VBW_TRAP(QMetaObject::invokeMethod(composer, "ImportHtmlFile", Q_ARG(QString, file)));
    Q_EMIT imported(file);
}

void HtmlHandOver::refuse(const QString& file, int number)
{
    Q_EMIT refused(file, number);
    // The placeholder is filled with replace, so a text without %1 is shown unchanged.
    QString text = Module1::IDE(number);
    text.replace(QStringLiteral("%1"), QDir::toNativeSeparators(file));
    DialogService::show(DialogService::Icon::Warning, text, QMessageBox::Ok, number, MDIForm1::instance());
}
