#pragma once

// The body of every test program's main(): a private, throw-away environment (home, settings,
// runtime folder), no proxy, then the application object the program needs and every test.

#include <QCoreApplication>

#include <functional>
#include <memory>

using AppFactory = std::function<std::unique_ptr<QCoreApplication>(int& argc, char** argv)>;

int runTestProgram(int argc, char** argv, const AppFactory& makeApp);
