#pragma once

// What the plug-in launch and the plug-in answer need of pages built apart from the shell: the
// composer's message file and its loading of a message, and the contacts page's search window.
// The program installs them at start (src/app); a hook left empty means there is no such page:
// the message path is then empty and a reload of the message does nothing.

#include <QString>

#include <functional>

namespace PluginHost {

struct Hooks
{
    // Composes the message being written and saves it as a message file; its path, "" when the
    // save failed.
    std::function<QString()> messagePath;
    // Loads a message file into the composer in place of the message being written.
    std::function<void(const QString& fileName)> openEml;
    // Closes the contacts page's search window when it is open (before a plug-in that is waited
    // for starts).
    std::function<void()> closeContactSearch;
};

Hooks& hooks();

}  // namespace PluginHost
