#pragma once

// Timer stop/restart around the error dialog, and the hexadecimal module text.

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace vbwErrHandler {

using TimerSet = QList<QPointer<QTimer>>;

// The windows' timers are stopped by the trap's desktop part (vbwDisableTimers, TrapDesktop.h).
// Starts again the timers of `set` that still exist and are still stopped.
void vbwEnableTimers(const TimerSet& set);

// For each character, the upper-case hexadecimal form of its code without leading zeros
// ("Ab" -> "4162"); characters outside ASCII give their UTF-8 bytes.
QString vbwHexText(const QString& text);

}  // namespace vbwErrHandler
