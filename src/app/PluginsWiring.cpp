/*
 * Connects the plug-in table and launch to the shell in one direction, and the composer and search
 * window to the plug-in host in the other. The callbacks read the table and find the windows at
 * call time, so they follow later loads and page changes; without a composer, the message path is
 * empty and opening a file does nothing.
 */
#include "PluginsWiring.h"

#include "DialogService.h"
#include "MDIForm1.h"
#include "PageRegistry.h"
#include "PluginHost.h"
#include "PluginLaunch.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "frmComponi_mdi.h"
#include "frmPluginsList.h"
#include "frmSearchList.h"
#include "frmSplash2.h"
#include "modPlugins.h"

namespace PluginsWiring {
namespace {

frmComponi_mdi* composer()
{
    return qobject_cast<frmComponi_mdi*>(
        PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Componi)));
}

}  // namespace

void install()
{
    frmSplash2::setLoadPlugins([] { modPlugins::LoadPlugins(); });

    ShellHooks::Hooks& h = ShellHooks::hooks();
    h.plugins = [] {
        std::vector<ShellHooks::Plugin> out;
        const std::vector<modPlugins::PluginEntry>& table = modPlugins::Table();
        // Entries are numbered from 1: with a count of 2, table[1] and table[2] are read, slot 0
        // is skipped, and i becomes the plug-in's number in the shell.
        for (int i = 1; i <= modPlugins::PluginCount(); ++i) {
            const modPlugins::PluginEntry& e = table[size_t(i)];
            out.push_back({i, e.title, e.iconPath, e.location, e.enabled});
        }
        return out;
    };
    h.selectPlugin = [](const QString& key) { Module1::SelectPlugin(key); };
    h.pluginPicker = [] {
        frmPluginsList picker(MDIForm1::instance());
        DialogService::instance().modalWindow(picker);
        // The tag is read after the modal window returns, while the picker still exists on the
        // stack.
        return picker.Tag();
    };
    h.runExitPlugins = [] { Module1::RunExitPlugins(modPlugins::ExitPluginsList()); };

    PluginHost::Hooks& host = PluginHost::hooks();
    host.messagePath = [] {
        frmComponi_mdi* page = composer();
        return page ? page->MessagePath() : QString();
    };
    host.openEml = [](const QString& file) {
        if (frmComponi_mdi* page = composer()) {
            page->OpenEml(file);
        }
    };
    host.closeContactSearch = [] {
        if (frmSearchList* s = frmSearchList::current()) {
            s->close();
        }
    };
}

}  // namespace PluginsWiring
