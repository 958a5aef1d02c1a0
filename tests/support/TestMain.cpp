// The main() of the test programs with windows: a QApplication.
#include <QApplication>

#include "TestRun.h"

int main(int argc, char** argv)
{
    return runTestProgram(argc, argv, [](int& c, char** v) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return std::unique_ptr<QCoreApplication>(new QApplication(c, v));
    });
}
