#pragma once

// Starting a plug-in of the table by its key "plugin<i>":
//
//     Module1::SelectPlugin("plugin2");
//
// It takes the context of the page in front (its word and, on the six list pages, the chosen
// list), runs the descriptor's SELECT words, composes the message being written into a file and
// starts the plug-in by its Mode: 1 start and go on; 2 start with the main window disabled and a
// note that offers to stop waiting, and when the plug-in has ended by itself carry out its answer
// (Module1::ProcessPluginReturn); 3 start with /R
// and end the program without restart and without the exit plug-ins. Any other Mode, an index
// outside the table, or a key that is no plug-in's starts nothing.
//
// The main window's unload hands ExitPluginsList to RunExitPlugins, which starts each listed
// plug-in in Mode 1; they outlive the program.

#include <QString>

namespace Module1 {

void SelectPlugin(const QString& PluginKey);
void ProcessPluginLaunch(const QString& Action);
void RunExitPlugins(const QString& sValues);

}  // namespace Module1
