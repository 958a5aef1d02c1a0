#pragma once

// The error trap's dialog as a person meets it: up in a loop of its own for a moment, then Retry.
// Where the program was when it came up is kept, so a test can tell that it never opened inside a
// socket's or a timer's callback. Gone again with the test.

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <functional>

#include "CallbackProbe.h"
#include "ErrorTrap.h"
#include "TrapContext.h"

struct RetryingTrapDesktop
{
    QStringList openedInside;  // one entry a showing: the callback it came up in, or empty
    std::function<void()> onShow;  // what the person does while the dialog is up
    RetryingTrapDesktop()
    {
        VBWPROTECTOR::TrapDesktop d;
        d.firstPass = [this](TrapContext&) {
            openedInside << (CallbackProbe::current ? CallbackProbe::current() : QString());
            if (onShow) {
                onShow();
            }
            QEventLoop loop;
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            loop.exec();
            return int(vbwRetry);
        };
        d.reportPass = d.firstPass;
        VBWPROTECTOR::setDesktop(std::move(d));
    }
    ~RetryingTrapDesktop() { VBWPROTECTOR::setDesktop({}); }
};
