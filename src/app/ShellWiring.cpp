/*
 * Lets the shell query and save the schedule through two callbacks that look the page up on each
 * call. Without a schedule page, nothing counts as waiting and there is no grid to save.
 */
#include "ShellWiring.h"

#include "PageRegistry.h"
#include "ScheduleGrid.h"
#include "ShellGlobals.h"
#include "ShellSeams.h"
#include "frmSchedule_mdi.h"

namespace ShellWiring {

namespace {

frmSchedule_mdi* schedulePage()
{
    return qobject_cast<frmSchedule_mdi*>(
        PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Schedule)));
}

}  // namespace

void install()
{
    ShellSeams::Schedule seams;
    seams.waiting = [] {
        frmSchedule_mdi* page = schedulePage();
        return page && page->HasScheduling();
    };
    seams.saveGrid = [] {
        if (frmSchedule_mdi* page = schedulePage()) {
            page->GridEX1()->Update();
        }
    };
    ShellSeams::setSchedule(std::move(seams));
}

}  // namespace ShellWiring
