#pragma once

// What the shell asks of the schedule page, whose type it cannot name: installed at start-up by
// the program (src/app/ShellWiring), as the engine's seams are. A seam not installed answers as
// if the page were not there.

#include <functional>

namespace ShellSeams {

struct Schedule
{
    // Whether a mailing waits in the schedule (closing the program then offers the scheduler).
    std::function<bool()> waiting;
    // The schedule page's grid stores a change of its current row still pending (an "enabled"
    // box just ticked), before the scheduler reads the table.
    std::function<void()> saveGrid;
};

void setSchedule(Schedule seams);
const Schedule& schedule();

}  // namespace ShellSeams
