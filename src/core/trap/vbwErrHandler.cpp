/*
 * Stops and restarts the named timers below the program's windows, and turns text into hexadecimal
 * digits. The set returned by vbwDisableTimers is what vbwEnableTimers takes later.
 */
#include "vbwErrHandler.h"

#include <QApplication>
#include <QWidget>

namespace vbwErrHandler {

TimerSet vbwDisableTimers()
{
    TimerSet stopped;
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        const QList<QTimer*> timers = window->findChildren<QTimer*>();
        for (QTimer* timer : timers) {
            if (!timer->isActive() || timer->objectName().isEmpty() ||
                timer->objectName().startsWith(QLatin1String("qt_")) ||
                timer->property("vbwKeepRunning").toBool()) {
                continue;
            }
            timer->stop();
            stopped.append(QPointer<QTimer>(timer));
        }
    }
    return stopped;
}

void vbwEnableTimers(const TimerSet& set)
{
    for (const QPointer<QTimer>& timer : set) {
        // A timer deleted in the meantime reads as null here, and one that already runs keeps its
        // current interval. The others begin a full interval anew.
        if (timer && !timer->isActive()) {
            timer->start();
        }
    }
}

QString vbwHexText(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        // ASCII characters give their own code, others the bytes of their UTF-8 form: "A" becomes
        // 41, "é" becomes C3A9.
        if (c.unicode() < 0x80) {
            out += QString::number(c.unicode(), 16).toUpper();
        } else {
            for (const char b : QString(c).toUtf8()) {
                out += QString::number(static_cast<unsigned char>(b), 16).toUpper();
            }
        }
    }
    return out;
}

}  // namespace vbwErrHandler
