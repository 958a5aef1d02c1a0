/*
 * Two independent helpers without shared state: one restarts stopped timers, the other spells text
 * as hexadecimal codes.
 */
#include "vbwErrHandler.h"

namespace vbwErrHandler {

void vbwEnableTimers(const TimerSet& set)
{
    for (const QPointer<QTimer>& timer : set) {
        // A deleted timer reads as null here; start() on a running one would begin its interval
        // anew.
        if (timer && !timer->isActive()) {
            timer->start();
        }
    }
}

QString vbwHexText(const QString& text)
{
    QString out;
    for (const QChar c : text) {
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
