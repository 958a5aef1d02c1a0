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

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QQueue>
#include <QStringList>
#include <QTest>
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
    // Keys a person presses on a box, one list per box, taken before `buttons`: the box is the
    // program's real one (as the desktop shows it), each key goes where the keyboard focus is
    // in it, and its answer is the button the keys chose (a box the keys leave open fails the
    // test and is closed with Escape).
    QQueue<QList<int>> keysOnBox;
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

    QMessageBox::StandardButton message(QWidget* parent, const Message& msg) override
    {
        notInsideACallback("the box", msg.text);
        messages.append(msg);
        if (!keysOnBox.isEmpty()) {
            return keyedOnRealBox(parent, msg, keysOnBox.dequeue());
        }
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
    struct KeyingHand
    {
        QList<int> keys;
        bool pressed = false;
        bool boxOpen = true;
    };

    QMessageBox::StandardButton keyedOnRealBox(QWidget* parent, const Message& msg, const QList<int>& keys)
    {
        // The hand acts from inside the box's own loop, once the box is up, as a person's does.
        auto hand = std::make_shared<KeyingHand>();
        hand->keys = keys;
        QTimer::singleShot(thinkMs, [hand] { pressKeys(hand); });
        ++open;
        QtDialogService real;
        const QMessageBox::StandardButton answer = real.message(parent, msg);
        --open;
        hand->boxOpen = false;
        EXPECT_TRUE(hand->pressed) << "the box closed before its keys were pressed";
        return answer;
    }

    static void pressKeys(const std::shared_ptr<KeyingHand>& hand)
    {
        if (!hand->boxOpen || hand->pressed) {
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            QTimer::singleShot(5, [hand] { pressKeys(hand); });
            return;
        }
        hand->pressed = true;
        QPointer<QMessageBox> guard(box);
        // A person's keys go to the window in front: the box takes the keyboard as it opens.
        box->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(box, 2000)) << "the box never became the active window";
        for (int key : hand->keys) {
            if (!guard || !guard->isVisible()) {
                ADD_FAILURE() << "the box closed before all its keys were pressed";
                return;
            }
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus && focus->window() == guard.data() ? focus : guard.data(), Qt::Key(key));
        }
        if (guard && guard->isVisible()) {
            ADD_FAILURE() << "the keys left the box open";
            QTest::keyClick(guard.data(), Qt::Key_Escape);
        }
    }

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
