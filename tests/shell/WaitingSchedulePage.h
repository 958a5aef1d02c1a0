#pragma once

#include <QPointer>

#include "PlaceholderPage.h"
#include "ShellSeams.h"

// A schedule page that says whether mailings are waiting; the shell asks it through its seam, as
// the program's wiring asks the real page.
class WaitingSchedulePage : public PlaceholderPage
{
    Q_OBJECT
public:
    WaitingSchedulePage(bool waiting, QWidget* parent)
        : PlaceholderPage("frmSchedule_mdi", ":41", "5200", parent)
        , m_waiting(waiting)
    {
        ShellSeams::Schedule seams;
        seams.waiting = [page = QPointer<WaitingSchedulePage>(this)] {
            return page && page->HasScheduling();
        };
        ShellSeams::setSchedule(std::move(seams));
    }
    bool HasScheduling() const { return m_waiting; }

private:
    bool m_waiting;
};
