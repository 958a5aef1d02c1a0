#pragma once

#include "PlaceholderPage.h"

// A schedule page that says whether mailings are waiting.
class WaitingSchedulePage : public PlaceholderPage
{
    Q_OBJECT
public:
    WaitingSchedulePage(bool waiting, QWidget* parent)
        : PlaceholderPage("frmSchedule_mdi", ":41", "5200", parent), m_waiting(waiting)
    {
    }
    Q_INVOKABLE bool HasScheduling() const { return m_waiting; }

private:
    bool m_waiting;
};
