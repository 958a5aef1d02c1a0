// The main() of the test programs of parts that need no window: a QCoreApplication, so the program
// loads neither Qt Widgets nor a display platform.
#include "TestRun.h"

int main(int argc, char** argv)
{
    return runTestProgram(
        argc, argv, [](int& c, char** v) { return std::make_unique<QCoreApplication>(c, v); });
}
