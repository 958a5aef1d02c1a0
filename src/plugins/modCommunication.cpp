/*
 * Hands an HTML file from a starting copy of the program to the running one through two saved
 * settings. ModComm_ProcessCommandLine writes the path and a time stamp, then rings the other
 * copy. On the receiving side txtComm_Change defers the work to ModComm_ActionLoadHtmlFile, which
 * empties the settings, checks the request and passes the path to the importer. Clock, importer
 * and scheduler query are held as replaceable functions shared by the whole namespace.
 */
#include "modCommunication.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include "CommandLine.h"
#include "ErrorTrap.h"
#include "MDIForm1.h"
#include "PageProtocol.h"
#include "PageRegistry.h"
#include "SchedulerTray.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "SingleInstance.h"
#include "StoreGlobals.h"

namespace modCommunication {
namespace {

// Empty functions mean the defaults: the system clock, the composer page and the program's own
// scheduler flags.
std::function<QDateTime()> g_clock;
std::function<void(const QString&)> g_importer;
std::function<bool()> g_schedulerQuery;

QString setting(const char* key)
{
    return Module1::GetSettingX(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Action"), QString::fromLatin1(key));
}

void save(const char* key, const QString& value)
{
    Module1::SaveSettingX(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Action"), QString::fromLatin1(key), value);
}

QDateTime now()
{
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

// The stamp as one whole number; 0 when it is none.
qint64 stampValue(const QString& stamp)
{
    bool ok = false;
    const qint64 v = stamp.toLongLong(&ok);
    return ok ? v : 0;
}

// Selects the composer page first and checks the path afterwards, so a path that names no file
// still switches the page but imports nothing. The cast gives null for a page that is no
// IComposerPage, and then nothing is read either.
void importIntoComposer(const QString& path)
{
    VBW_PROC("modCommunication", "importIntoComposer", VBW_ARG(path));
    MDIForm1* main = MDIForm1::instance();
    if (!main) {
        return;
    }
    main->SelectKey(QString::fromLatin1(Shell::PageKey::Componi), false);
    auto* composer = dynamic_cast<IComposerPage*>(
        PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Componi)));
    // Only a file is read: a folder or a device named by the request changes nothing.
    if (composer && QFileInfo(path).isFile()) {
        composer->ImportHtmlFile(path);
    }
}

}  // namespace

void setClock(std::function<QDateTime()> clock)
{
    g_clock = std::move(clock);
}

void setImporter(std::function<void(const QString&)> importer)
{
    g_importer = std::move(importer);
}

void setSchedulerQuery(std::function<bool()> query)
{
    g_schedulerQuery = std::move(query);
}

bool inSchedulerMode()
{
    VBW_PROC("modCommunication", "inSchedulerMode");
    // An installed query decides alone; the flags below are not looked at.
    if (g_schedulerQuery) {
        return g_schedulerQuery();
    }
    const SchedulerTray* tray = SchedulerTray::instance();
    return SchedulerMode || (tray && tray->schedulerOnFlag());
}

QString stampOf(const QDateTime& when)
{
    const QTime t = when.time();
    // Rounded to the nearest second. On 5 March at 01:02:03 the seconds are 3600 + 120 + 3 = 3723,
    // and the stamp is "0305003723".
    const int seconds = qRound(t.msecsSinceStartOfDay() / 1000.0);
    return QStringLiteral("%1%2%3")
        .arg(when.date().month(), 2, 10, QLatin1Char('0'))
        .arg(when.date().day(), 2, 10, QLatin1Char('0'))
        .arg(seconds, 6, 10, QLatin1Char('0'));
}

QString ModComm_VLTime()
{
    VBW_PROC("modCommunication", "ModComm_VLTime");
    return stampOf(now());
}

bool ModComm_ProcessCommandLine(const QString& commandLine, SingleInstance* instance)
{
    VBW_PROC("modCommunication", "ModComm_ProcessCommandLine", VBW_ARG(commandLine));
    if (!StartUp::isLoadHtml(commandLine)) {
        return false;
    }
    QString file = StartUp::loadHtmlFile(commandLine);
    // A /LOADHTML without a file stores nothing and is reported as no request.
    if (file.isEmpty()) {
        return false;
    }
    // The running copy has a working folder of its own: a name relative to ours means nothing there.
    file = QFileInfo(file).absoluteFilePath();
    // Both values must be saved before the ring below, because the running copy reads them from
    // the settings when it answers.
    save("LoadHtml", file);
    save("LoadHtmlTime", ModComm_VLTime());
    // Only a copy that is not itself the running one rings. Whether the ring was answered does not
    // change the result: true means the request is stored, and it stays there to be taken up
    // later.
    if (instance && !instance->isRunningCopy()) {
        instance->sendActivate(1000);
        ModComm_SendUpdate(*instance);
    }
    return true;
}

bool ModComm_SendUpdate(SingleInstance& instance, int timeoutMs)
{
    VBW_PROC("modCommunication", "ModComm_SendUpdate");
    return instance.sendRing(timeoutMs);
}

void ModComm_SaveHwnd()
{
    VBW_PROC("modCommunication", "ModComm_SaveHwnd");
    save("CommHwnd", QString::number(QCoreApplication::applicationPid()));
}

void txtComm_Change()
{
    VBW_PROC("MDIForm1", "txtComm_Change");
    // Never inside the socket's own handler.
    QTimer::singleShot(0, qApp, [] {
        // Asked when the deferred call runs, not when the ring arrives. In scheduler mode the
        // settings are not touched, so the request remains stored.
        if (!inSchedulerMode()) {
            ModComm_ActionLoadHtmlFile();
        }
    });
}

void ModComm_ActionLoadHtmlFile()
{
    VBW_PROC("modCommunication", "ModComm_ActionLoadHtmlFile");
    const QString path = setting("LoadHtml").trimmed();
    if (path.isEmpty()) {
        return;
    }
    // Each value is emptied as soon as it is read, before the checks, so a dropped request is not
    // found again by the next call.
    save("LoadHtml", QString());
    const QString stamp = setting("LoadHtmlTime").trimmed();
    if (stamp.isEmpty()) {
        return;
    }
    save("LoadHtmlTime", QString());
    // A request 60 seconds old still passes, one of 61 is dropped. An unreadable stamp counts as
    // 0, far below any real one, and is dropped too; so is one from an earlier day of the same
    // year, as a day adds 1,000,000.
    if (stampValue(ModComm_VLTime()) - stampValue(stamp) > MaxAgeSeconds) {
        return;
    }
    // A dialog in front of the pages: nobody is looking at the composer.
    if (QApplication::activeModalWidget()) {
        return;
    }
    // An installed importer gets the path as stored; the check that it names a file is made only
    // in importIntoComposer.
    if (g_importer) {
        g_importer(path);
    } else {
        importIntoComposer(path);
    }
}

}  // namespace modCommunication
