#pragma once

// A DialogService for tests: records every question and answers from queues the test fills.
// Include it only in tests that link velmora_core.
//
// Every question is a real window, shown modally over the window it belongs to, as the real
// service shows it, and it stays up until it is answered: the answer is given from inside the
// window's own loop, once the window is on screen and has been up for a few turns of that loop
// and a short while at least, by a click on the button a person would click. The program's
// timers, sockets and queued calls run while the question is up, and the focus leaves the
// window behind it, so a window that asks from inside a callback, or that a timer changes while
// it asks, meets in the tests what it meets in front of a person. A window of the program runs
// its real modal loop (`exec()`), and the scripted hand acts from inside it the same way.
//
// A question put from inside a timer's or a socket's callback fails the test: the program puts
// its questions once such a callback has returned.

#include "CallbackProbe.h"
#include "DialogService.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QQueue>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "Typing.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    QQueue<QString> files;  // answers for the file and folder pickers; empty queue = cancelled
    QQueue<QString> inputs;  // answers for inputText; empty queue = cancelled

    QList<Message> messages;  // every box shown, in order
    QStringList fileCaptions;
    QStringList fileStarts;  // the start folder or file each file and folder picker was given
    QStringList inputLabels;
    QStringList windows;  // the object names of the program's windows shown modally, in order
    // Plays the user while a window is up and answers its result; unset, the window is accepted.
    // It is called from inside the window's own modal loop; a window it leaves open is closed
    // with the answer it returned.
    std::function<int(QDialog&)> onWindow;
    // Watches a window of the program from the moment its modal loop starts, ahead of what the
    // window does at its show (a run window starts its run at its first activation): the test's
    // eyes on it, connected to what it signals, never its hand, which acts in onWindow once the
    // window has been up.
    std::function<void(QDialog&)> onOpen;
    // Sees a window of the program before it is shown, before anything it does at its show.
    std::function<void(QDialog&)> beforeOpen;
    // How many questions are up at this moment (nested ones count each).
    int open = 0;
    // How long a box, picker or prompt stays up before its answer, as a person takes a moment
    // to read it; never less than the moment a box is up at the least (upMs, upTurns).
    // VELMORA_TEST_THINK_MS sets it for a whole run of the suite, to find what happens while a
    // person reads.
    int thinkMs = qEnvironmentVariableIntValue("VELMORA_TEST_THINK_MS");
    // The least a question or window is up before the hand acts: this long on screen, and this
    // many turns of its loop, so that what was queued and the timers that were due have run.
    static constexpr int upMs = 15;
    static constexpr int upTurns = 3;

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
        const bool scripted = !buttons.isEmpty();
        if (scripted) {
            answer = buttons.dequeue();
        }
        QMessageBox box(DialogService::ownerWindow(parent));
        box.setObjectName(QStringLiteral("scripted box"));
        switch (msg.icon) {
        case Icon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case Icon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case Icon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case Icon::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        case Icon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        }
        box.setWindowTitle(msg.title);
        box.setTextFormat(Qt::PlainText);
        box.setText(msg.text);
        box.setStandardButtons(msg.buttons);
        if (msg.defaultButton != QMessageBox::NoButton) {
            box.setDefaultButton(msg.defaultButton);
        }
        bool answered = false;
        const int shown = upUntilAnswered(box, [&](QDialog&) {
            answered = true;
            if (QAbstractButton* b = box.button(answer); b && b->isVisible() && b->isEnabled()) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
            // A test's answer the box does not offer is a test that asks for what no person can
            // do; the answer the box gives when nothing was scripted is the one a box without
            // that button has always given the program.
            if (scripted) {
                ADD_FAILURE() << "the box \"" << msg.text.left(80).toStdString() << "\" has no button "
                              << int(answer);
            }
            box.done(int(answer));
        });
        // A box the program closed itself answers what it closed with.
        return answered ? answer : static_cast<QMessageBox::StandardButton>(shown);
    }
    QString openFileName(
        QWidget* parent, const QString& caption, const QString& start, const QString&) override
    {
        return pickFile(parent, caption, start);
    }
    QString saveFileName(
        QWidget* parent, const QString& caption, const QString& start, const QString&) override
    {
        return pickFile(parent, caption, start);
    }
    QString existingDirectory(QWidget* parent, const QString& caption, const QString& start) override
    {
        return pickFile(parent, caption, start);
    }
    int modalWindow(QDialog& window) override
    {
        notInsideACallback("the window", window.objectName());
        windows.append(window.objectName());
        bool acted = false;
        int answer = int(QDialog::Accepted);
        if (beforeOpen) {
            beforeOpen(window);
        }
        if (onOpen) {
            QPointer<QDialog> guard(&window);
            QTimer::singleShot(0, &window, [watch = onOpen, guard] {
                if (guard) {
                    watch(*guard);
                }
            });
        }
        const int shown = upUntilAnswered(window, [this, &acted, &answer](QDialog& w) {
            QPointer<QDialog> guard(&w);
            acted = true;
            answer = onWindow ? onWindow(w) : int(QDialog::Accepted);
            if (guard && guard->isVisible()) {
                guard->done(answer);
            }
        });
        // A window that closed itself before the hand could act answers what it closed with.
        return acted ? answer : shown;
    }
    QString inputText(QWidget* parent, const QString& title, const QString& label, const QString& text,
        bool password, bool* ok) override
    {
        notInsideACallback("the prompt", label);
        inputLabels.append(label);
        const bool have = !inputs.isEmpty();
        const QString answer = have ? inputs.dequeue() : QString();
        QInputDialog prompt(DialogService::ownerWindow(parent));
        prompt.setObjectName(QStringLiteral("scripted prompt"));
        prompt.setWindowTitle(title);
        prompt.setLabelText(label);
        prompt.setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
        prompt.setTextValue(text);
        bool answered = false;
        const int shown = upUntilAnswered(prompt, [&](QDialog& w) {
            answered = true;
            if (have) {
                if (auto* line = w.findChild<QLineEdit*>()) {
                    Typing::retype(line, answer);
                }
            }
            if (!Typing::clickButton(w, have ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)) {
                ADD_FAILURE() << "the prompt \"" << label.left(80).toStdString()
                              << "\" has no button to answer with";
                w.done(have ? QDialog::Accepted : QDialog::Rejected);
            }
        });
        const bool taken = answered ? have : shown == QDialog::Accepted;
        if (ok) {
            *ok = taken;
        }
        return taken && answered ? answer : QString();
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

    // A picker: a window of its own over the one it belongs to, naming what it picks and where it
    // starts, answered with OK (the scripted path) or Cancel.
    QString pickFile(QWidget* parent, const QString& caption, const QString& start)
    {
        notInsideACallback("the picker", caption);
        fileCaptions.append(caption);
        fileStarts.append(start);
        const QString answer = files.isEmpty() ? QString() : files.dequeue();
        QDialog picker(DialogService::ownerWindow(parent));
        picker.setObjectName(QStringLiteral("scripted picker"));
        picker.setWindowTitle(caption);
        auto* layout = new QVBoxLayout(&picker);
        layout->addWidget(new QLabel(start, &picker));
        auto* chosen = new QLineEdit(answer, &picker);
        chosen->setReadOnly(true);
        layout->addWidget(chosen);
        auto* row = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &picker);
        QObject::connect(row, &QDialogButtonBox::accepted, &picker, &QDialog::accept);
        QObject::connect(row, &QDialogButtonBox::rejected, &picker, &QDialog::reject);
        layout->addWidget(row);
        bool answered = false;
        const int shown = upUntilAnswered(picker, [&](QDialog& w) {
            answered = true;
            Typing::clickButton(w, answer.isEmpty() ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok);
        });
        return answered || shown == QDialog::Accepted ? answer : QString();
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
    // Shows `window` modally and runs its own loop until it closes; `answer` plays the person
    // from inside that loop once the window is on screen and has been up for upTurns turns of the
    // loop and upMs (or thinkMs) at least. While the program runs a wait of its own inside the
    // window (a probe, a bounded wait, a question of its own), the hand waits too, since the
    // window it would act on is not the one in front. Answers what exec() answered.
    int upUntilAnswered(QDialog& window, const std::function<void(QDialog&)>& answer)
    {
        const int ownLevel = QThread::currentThread()->loopLevel() + 1;
        const int least = std::max(thinkMs, upMs);
        QPointer<QDialog> guard(&window);
        bool acted = false;
        int turns = 0;
        QElapsedTimer up;
        QElapsedTimer asked;
        asked.start();
        // A timer of the test's own hand, which the callback check knows by its name.
        auto* hand = new QTimer(&window);
        hand->setObjectName(QStringLiteral("scripted hand"));
        hand->setInterval(1);
        QObject::connect(hand, &QTimer::timeout, hand, [&, hand] {
            if (acted || !guard || QThread::currentThread()->loopLevel() != ownLevel) {
                return;
            }
            const bool onScreen =
                guard->isVisible() && guard->windowHandle() && guard->windowHandle()->isExposed();
            if (!onScreen) {
                if (asked.elapsed() > 10000) {
                    ADD_FAILURE() << "\"" << guard->windowTitle().toStdString() << "\" never came on screen";
                    acted = true;
                    hand->stop();
                    guard->done(QDialog::Rejected);
                }
                return;
            }
            if (!up.isValid()) {
                up.start();
            }
            if (++turns < upTurns || up.elapsed() < least) {
                return;
            }
            // The hand acts from a queued call, not from inside the timer's timeout: the
            // desktop's event dispatcher runs no other timer while one is being handled, so the
            // program's timers would stand still for as long as the hand waits on something.
            acted = true;
            hand->stop();
            QMetaObject::invokeMethod(
                hand,
                [&, hand] {
                    if (!guard || !guard->isVisible()) {
                        return;
                    }
                    if (QThread::currentThread()->loopLevel() != ownLevel) {
                        acted = false;
                        hand->start();
                        return;
                    }
                    answer(*guard);
                },
                Qt::QueuedConnection);
        });
        hand->start();
        // The window the user was in; once the question is gone, the window manager makes it the
        // active one again (the offscreen platform leaves that to the test), and its focus comes
        // back with it.
        QPointer<QWidget> before = QApplication::activeWindow();
        ++open;
        const int shown = window.exec();
        --open;
        if (guard) {
            delete hand;
        }
        if (before && before != guard && before->isVisible() && !QApplication::activeWindow()) {
            QApplication::setActiveWindow(before);
        }
        return shown;
    }
};
