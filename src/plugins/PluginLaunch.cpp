#include "PluginLaunch.h"

#include <QComboBox>
#include <QStringList>

#include <cmath>

#include "ErrorTrap.h"
#include "MDIForm1.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "PluginAnswer.h"
#include "PluginCommandLine.h"
#include "PluginHost.h"
#include "PluginProcess.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "modPlugins.h"

namespace {

int indexOfKey(const QString& key)
{
    // The six letters of "plugin" are skipped without a test; the rest must be a number.
    bool ok = false;
    const int i = key.mid(6).trimmed().toInt(&ok);
    return ok && i >= -32768 && i <= 32767 ? i : 0;
}

int listIdOfPage(const QString& page)
{
    if (!PluginCommandLine::readsListId(page)) {
        return 0;
    }
    IListPage* p = PageRegistry::instance().listPage(page);
    QComboBox* combo = p ? p->cboList() : nullptr;
    if (!combo || combo->currentIndex() < 0) {
        return 0;
    }
    bool ok = false;
    const int id = combo->currentData().toInt(&ok);
    return ok && id > 0 ? id : 0;
}

}  // namespace

namespace Module1 {

void ProcessPluginLaunch(const QString& Action)
{
    VBW_PROC("Module1", "ProcessPluginLaunch", VBW_ARG(Action));
    if (Action.isEmpty()) {
        return;
    }
    // Words are cut at every single blank; tabs are no separators.
    const QStringList words = Action.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    for (const QString& w : words) {
        const char* page = PluginAnswer::selectPage(w.toUpper());
        if (page) {
            if (MDIForm1* main = MDIForm1::instance()) {
                VBW_TRAP(main->SelectKey(QString::fromLatin1(page), false));
            }
        }
    }
}

void SelectPlugin(const QString& PluginKey)
{
    VBW_PROC("Module1", "SelectPlugin", VBW_ARG(PluginKey));
    const int index = indexOfKey(PluginKey);
    if (!modPlugins::Plugin(index)) {
        return;
    }
    // The context of the page the command came from, before the descriptor's words move pages.
    const QString page = CurrentPageName;
    PluginCommandLine::Input in;
    in.contextWord = PluginCommandLine::contextWord(page);
    in.listId = listIdOfPage(page);

    ProcessPluginLaunch(modPlugins::Plugin(index)->actions);
    const modPlugins::PluginEntry plugin = *modPlugins::Plugin(index);

    in.messagePath = PluginHost::hooks().messagePath ? PluginHost::hooks().messagePath() : QString();
    in.programPath = PluginCommandLine::programPath();
    in.dataFolder = ServerPath;
    in.language = Release2::LanguageID();
    in.passwordSet = !DbPassword.isEmpty();
    in.quit = plugin.mode == 3;
    const QStringList arguments = PluginCommandLine::arguments(in);
    // The password travels on the plug-in's standard input, one line.
    const QString secretLine = in.passwordSet ? DbPassword + QLatin1Char('\n') : QString();

    switch (plugin.mode) {
    case 1:
        PluginProcess::startDetached(plugin.exePath, arguments, secretLine);
        break;
    case 2: {
        // A stale answer (left by a plug-in that was not waited for, or by one whose answer was
        // never read) is cleared before the start, so it is never replayed.
        PluginAnswer::clear();
        if (PluginHost::hooks().closeContactSearch) {
            VBW_TRAP(PluginHost::hooks().closeContactSearch());
        }
        PluginProcess::instance().startAndWait(
            plugin.title, plugin.exePath, arguments, secretLine, MDIForm1::instance(), [](bool ran) {
                // A plug-in that did not start, or that the user
                // stopped, left no answer to carry out.
                if (ran) {
                    Module1::ProcessPluginReturn();
                }
            });
        break;
    }
    case 3:
        if (PluginProcess::startDetached(plugin.exePath, arguments, secretLine)) {
            modPlugins::SetExitPluginsList(QString());
            if (MDIForm1* main = MDIForm1::instance()) {
                main->QuitNoReload();
            }
        }
        break;
    default:
        VBWPROTECTOR::WriteToLogFile(
            QStringLiteral("plug-in %1: Mode %2 starts nothing").arg(plugin.title).arg(plugin.mode));
        break;
    }
}

void RunExitPlugins(const QString& sValues)
{
    VBW_PROC("Module1", "RunExitPlugins", VBW_ARG(sValues));
    if (sValues.isEmpty()) {
        return;
    }
    const QStringList parts = sValues.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        const double r = std::nearbyint(modPlugins::LeadingNumber(part));
        if (r == 0 || r < -32768 || r > 32767) {
            continue;
        }
        const int index = int(r);
        if (modPlugins::PluginEntry* p = modPlugins::Plugin(index)) {
            // At exit every listed plug-in starts and goes on: nobody is left to wait for it.
            p->mode = 1;
        }
        SelectPlugin(modPlugins::PluginKey(index));
    }
}

}  // namespace Module1
