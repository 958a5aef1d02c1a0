#pragma once

// A DialogService for tests: records every question and answers from queues the test fills.
// Include it only in tests that link velmora_core.
//
// Every answer is given from inside an event loop of its own, as a real box gives it: the
// program's timers, sockets and queued calls run while the question is up, so a window that
// asks from inside a callback meets in the tests what it meets in front of a person. A window
// of the program runs its real modal loop (`exec()`), and the scripted hand acts from inside it.
//
// A question put from inside a timer's or a socket's callback fails the test: the program puts
// its questions once such a callback has returned.

#include "CallbackProbe.h"
#include "DialogService.h"

#include <QDialog>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QQueue>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class ScriptedDialogs : public DialogService
{
public:
    struct Asked
    {
        Message msg;
    };

    ScriptedDialogs() { DialogService::setInstance(this); }
    ~ScriptedDialogs() override { DialogService::setInstance(nullptr); }

    // Answers for message(); when empty the box's default button (or Ok) is answered.
    QQueue<QMessageBox::StandardButton> buttons;
    QQueue<QString> files;   // answers for the file and folder pickers; empty queue = cancelled
    QQueue<QString> inputs;  // answers for inputText; empty queue = cancelled

    QList<Message> messages;  // every box shown, in order
    QStringList fileCaptions;
    QStringList fileStarts;  // the start folder or file each file and folder picker was given
    QStringList inputLabels;
    QStringList windows;      // the object names of the program's windows shown modally, in order
    // Plays the user while a window is up and answers its result; unset, the window is accepted.
    // It is called from inside the window's own modal loop; a window it leaves open is closed
    // with the answer it returned.
    std::function<int(QDialog&)> onWindow;
    // How many questions are up at this moment (nested ones count each).
    int open = 0;
    // How long a box, picker or prompt stays up before its answer, as a person takes a moment
    // to read it; 0 answers at the first turn of its loop. VELMORA_TEST_THINK_MS sets it for a
    // whole run of the suite, to find what happens while a person reads.
    int thinkMs = qEnvironmentVariableIntValue("VELMORA_TEST_THINK_MS");

    // Waits, inside the window's modal loop, until the window closes by itself or `ms` pass;
    // answers the window's result, or -1 when it was still open.
    static int waitUntilClosed(QDialog& window, int ms = 30000)
    {
        if (!window.isVisible()) {
            return window.result();
        }
        QPointer<QDialog> guard(&window);
        QEventLoop loop;
        QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        if (!guard || guard->isVisible()) {
            return -1;
        }
        return guard->result();
    }

    QMessageBox::StandardButton message(QWidget*, const Message& msg) override
    {
        notInsideACallback("the box", msg.text);
        messages.append(msg);
        QMessageBox::StandardButton answer =
            msg.defaultButton != QMessageBox::NoButton ? msg.defaultButton : QMessageBox::Ok;
        if (!buttons.isEmpty()) {
            answer = buttons.dequeue();
        }
        runLoop();
        return answer;
    }
    QString openFileName(QWidget*, const QString& caption, const QString& start, const QString&) override
    {
        return pickFile(caption, start);
    }
    QString saveFileName(QWidget*, const QString& caption, const QString& start, const QString&) override
    {
        return pickFile(caption, start);
    }
    QString existingDirectory(QWidget*, const QString& caption, const QString& start) override
    {
        return pickFile(caption, start);
    }
    int modalWindow(QDialog& window) override
    {
        notInsideACallback("the window", window.objectName());
        windows.append(window.objectName());
        QPointer<QDialog> guard(&window);
        bool acted = false;
        int answer = int(QDialog::Accepted);
        // The hand acts from the window's own loop, as a person's hand does once the program
        // waits on them: while the program runs a wait of its own inside the window (a probe,
        // a bounded wait), the hand waits too, since what it does may run a loop of its own.
        const int ownLevel = QThread::currentThread()->loopLevel() + 1;
        auto act = std::make_shared<std::function<void()>>();
        *act = [this, guard, ownLevel, act, &acted, &answer] {
            if (!guard || acted) {
                return;
            }
            if (QThread::currentThread()->loopLevel() != ownLevel) {
                // A timer of the test's own hand, which the callback check knows by its name.
                auto* again = new QTimer(guard.data());
                again->setObjectName(QStringLiteral("scripted hand"));
                again->setSingleShot(true);
                QObject::connect(again, &QTimer::timeout, again, [act, again] {
                    again->deleteLater();
                    if (*act) {
                        (*act)();
                    }
                });
                again->start(5);
                return;
            }
            acted = true;
            answer = onWindow ? onWindow(*guard) : int(QDialog::Accepted);
            if (guard && guard->isVisible()) {
                guard->done(answer);
            }
        };
        // Queued on the window itself before it shows: it runs as exec()'s loop starts, ahead of
        // what the window queues at its show (a run window starts its run from there, and a hand
        // that waits for that run lets it happen inside its own wait), and never after the window
        // is gone.
        QTimer::singleShot(0, &window, [act] {
            if (*act) {
                (*act)();
            }
        });
        ++open;
        const int shown = window.exec();
        --open;
        *act = nullptr;  // the hand and the window go together
        // A window that closed itself before the hand could act answers what it closed with.
        return acted ? answer : shown;
    }
    QString inputText(QWidget*, const QString&, const QString& label, const QString&, bool, bool* ok) override
    {
        notInsideACallback("the prompt", label);
        inputLabels.append(label);
        const bool have = !inputs.isEmpty();
        const QString answer = have ? inputs.dequeue() : QString();
        runLoop();
        if (ok) {
            *ok = have;
        }
        return answer;
    }

private:
    QString pickFile(const QString& caption, const QString& start)
    {
        notInsideACallback("the picker", caption);
        fileCaptions.append(caption);
        fileStarts.append(start);
        const QString answer = files.isEmpty() ? QString() : files.dequeue();
        runLoop();
        return answer;
    }
    static void notInsideACallback(const char* what, const QString& about)
    {
        if (!CallbackProbe::current) {
            return;
        }
        const QString inside = CallbackProbe::current();
        if (!inside.isEmpty()) {
            ADD_FAILURE() << what << " \"" << about.left(80).toStdString() << "\" opened inside "
                          << inside.toStdString();
        }
    }
    // The question's own loop: everything already queued runs, then the answer is given.
    void runLoop()
    {
        ++open;
        QEventLoop loop;
        QTimer::singleShot(thinkMs, &loop, &QEventLoop::quit);
        loop.exec();
        --open;
    }
};
