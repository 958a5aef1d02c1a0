/*
 * Keeps one Schedule that setSchedule replaces as a whole and schedule() returns by reference.
 */
#include "ShellSeams.h"

namespace ShellSeams {

namespace {

Schedule& scheduleSeams()
{
    static Schedule s;
    return s;
}

}  // namespace

void setSchedule(Schedule seams)
{
    scheduleSeams() = std::move(seams);
}

const Schedule& schedule()
{
    return scheduleSeams();
}

}  // namespace ShellSeams
