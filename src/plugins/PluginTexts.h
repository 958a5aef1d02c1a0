#pragma once

// Text ids of the plug-in windows (transfers.tsv): the note while a plug-in is waited for, and the
// plug-ins that could not be loaded.

namespace PluginTexts {

// The note while a plug-in of Mode 2 runs.
inline constexpr int WaitTitle = 65340;  // %1 the plug-in's title
inline constexpr int WaitingFor = 65341;  // %1 the plug-in's title
inline constexpr int WhatStopDoes = 65342;
inline constexpr int StopButton = 65343;
inline constexpr int CommandRefused = 65344;  // %1 the plug-in's title
inline constexpr int Ending = 65345;  // %1 the plug-in's title

// The plug-ins whose descriptor gave nothing: the heading of their list in the picker, one line
// each (%1 the registration's name, %2 the reason), and the reasons (%1 the descriptor's path,
// %2 the system's reason).
inline constexpr int NotLoadedHeading = 65346;
inline constexpr int NotLoadedLine = 65347;
inline constexpr int DescriptorFifo = 65348;
inline constexpr int DescriptorNotAFile = 65349;
inline constexpr int DescriptorEmpty = 65350;
inline constexpr int DescriptorUnreadable = 65351;

}  // namespace PluginTexts
