/*
 * Stops the windows' timers, asks the user what to do about an error and gives the trap the
 * answer. firstPass keeps the stopped timers and the active window in the TrapContext, where later
 * steps can find them. installDesktop hands it to the trap together with vbwReportPass.
 */
#include "TrapDesktop.h"

#include <QApplication>
#include <QWidget>

#include "DialogService.h"
#include "ErrorDialogService.h"
#include "ErrorReport.h"
#include "ErrorTrap.h"
#include "TrapContext.h"

namespace vbwErrHandler {

TimerSet vbwDisableTimers()
{
    TimerSet stopped;
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        const QList<QTimer*> timers = window->findChildren<QTimer*>();
        for (QTimer* timer : timers) {
            // A dialog with an owner is itself a top-level widget and also a descendant of that
            // owner, so its timers can come up twice; the second time they are already inactive
            // and are skipped.
            if (!timer->isActive() || timer->objectName().isEmpty()
                || timer->objectName().startsWith(QLatin1String("qt_"))
                || timer->property("vbwKeepRunning").toBool()) {
                continue;
            }
            timer->stop();
            stopped.append(QPointer<QTimer>(timer));
        }
    }
    return stopped;
}

}  // namespace vbwErrHandler

namespace VBWPROTECTOR {
namespace {

int firstPass(TrapContext& ctx)
{
    ctx.disabledTimers = vbwErrHandler::vbwDisableTimers();
    // Read before the dialog opens, because the dialog then becomes the active window.
    ctx.frontWindow = QApplication::activeWindow();

    ErrorDialogService::Request request;
    request.shortErrorText = ctx.shortErrorText;
    const ErrorDialogService::Result result = ErrorDialogService::instance().showErrorDialog(request);
    // Any other answer counts as Retry, the one case that starts the timers again below.
    const int answer = (result.answer == vbwEnd || result.answer == vbwReport) ? result.answer : vbwRetry;

    if (answer == vbwReport) {
        ctx.circumstances = result.circumstances;
        vbwPrepareReport(ctx);
        DialogService::Message msg;
        msg.icon = DialogService::Icon::Information;
        msg.text = QStringLiteral(
            "This application will now retrieve some data needed to fix this error, open\r\n"
            "your email messenger and prepare a message to send.\r\n"
            "This may take a few minutes depending on the amount of data to retrieve.\r\n"
            "During this time, you should normally notice hard drive and floppy drive activity.");
        DialogService::instance().message(nullptr, msg);
        // The timers stay off until the report pass has its answer.
    } else if (answer == vbwRetry) {
        vbwErrHandler::vbwEnableTimers(ctx.disabledTimers);
    }
    return answer;
}

}  // namespace

void installDesktop()
{
    if (hasDesktop()) {
        return;
    }
    TrapDesktop desktop;
    desktop.firstPass = &firstPass;
    desktop.reportPass = [](TrapContext& ctx) { return vbwReportPass(ctx); };
    setDesktop(std::move(desktop));
}

}  // namespace VBWPROTECTOR
