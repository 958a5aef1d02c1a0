#pragma once

// What the error trap knows about one error, from its first report to the report pass.
// Each error has its own context, so an error raised while another one's dialog is open keeps its
// answer, texts and stopped timers apart.

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QObject>

struct TrapContext
{
    int number = 0;
    QString description;
    QString project;
    QString object;
    QString procedure;
    int line = 0;

    int answer = 0;
    bool reportPass = false;
    QString fullErrorText;
    QString shortErrorText;
    QString circumstances;
    QString stackText;  // the call stack when the error came
    QPointer<QObject> frontWindow;  // the active window (a QWidget) when the error came
    QList<QPointer<QTimer>> disabledTimers;
    QString reportPath;  // set when the report files were written
};

#include <memory>

namespace VBWPROTECTOR {
// Runs the first pass (texts, timers, dialog) for a context the caller filled in.
int vbwTrapContext(const std::shared_ptr<TrapContext>& ctx);
}  // namespace VBWPROTECTOR
