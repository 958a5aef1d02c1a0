#include "MailingsWiring.h"

#include "MDIForm1.h"
#include "ScheduledLaunch.h"
#include "ShellHooks.h"
#include "frmAlertSchedule.h"
#include "frmComponi_mdi.h"
#include "frmHistory_mdi.h"
#include "frmInvia_mdi.h"
#include "frmLists_mdi.h"
#include "frmLoadHistory.h"
#include "frmSchedule_mdi.h"
#include "frmScheduleSend.h"
#include "MessagePreview.h"

namespace MailingsWiring {

void install()
{
    frmHistory_mdi::registerPage();
    // The composer's "load past mailing" picks one in a picker of its own each time.
    frmComponi_mdi::windows().loadHistory = [](QWidget* parent) {
        return frmLoadHistory::pickMailing(parent);
    };
    // The composer's preview for a contact shows the merged message as the history's preview does.
    frmComponi_mdi::windows().previewMessage = [](QWidget* parent, const QString& path) {
        MessagePreview::open(parent, path);
    };
    // The contacts page's history command shows the mailings that reached the current contact;
    // the picker reads them itself, by the address.
    frmLists_mdi::windows().history = [](QWidget* parent, const QString& email,
                                          const std::vector<ContactCommands::HistoryMailing>&) {
        frmLoadHistory::showMailingsOf(parent, email);
    };
    // The scheduler: the send page's "Send later" opens the schedule dialog, and the scheduler
    // mode's tick (and the schedule page) launch through the one launch of scheduled mailings.
    frmInvia_mdi::windows().scheduleSend = [](frmInvia_mdi* page) {
        return frmScheduleSend::scheduleFrom(page);
    };
    // Once the dialog has closed, and when the main window is closed while mailings wait, the
    // scheduler alert offers scheduler mode.
    frmInvia_mdi::windows().afterScheduleSend = [](frmInvia_mdi* page) {
        frmAlertSchedule::offerAfterSendLater(page);
    };
    ShellHooks::hooks().schedulerAlert = [] { return frmAlertSchedule::offer(5001, MDIForm1::instance()); };
    ScheduledLaunch::install();
    frmSchedule_mdi::registerPage();
}

}  // namespace MailingsWiring
