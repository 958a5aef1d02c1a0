#pragma once

// The program's application object: an exception that escapes an event handler or a slot reaches
// the error trap instead of ending the program (Qt cannot carry exceptions through its event loop).

#include <QApplication>

#include <functional>

class GuardedApplication : public QApplication
{
    Q_OBJECT

public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The guard itself: runs `deliver` and hands what escapes it to the trap, named after the
    // receiver and the event. False when the event was not delivered to its end.
    static bool deliverGuarded(QObject* receiver, QEvent* event, const std::function<bool()>& deliver);
};
