#pragma once

// A DialogService for tests: records every question and answers from queues the test fills.
// Include it only in tests that link velmora_core.

#include "DialogService.h"

#include <QDialog>
#include <QList>
#include <QQueue>
#include <QStringList>

#include <functional>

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
    std::function<int(QDialog&)> onWindow;

    QMessageBox::StandardButton message(QWidget*, const Message& msg) override
    {
        messages.append(msg);
        if (!buttons.isEmpty()) {
            return buttons.dequeue();
        }
        return msg.defaultButton != QMessageBox::NoButton ? msg.defaultButton : QMessageBox::Ok;
    }
    QString openFileName(QWidget*, const QString& caption, const QString& start, const QString&) override
    {
        fileCaptions.append(caption);
        fileStarts.append(start);
        return files.isEmpty() ? QString() : files.dequeue();
    }
    QString saveFileName(QWidget*, const QString& caption, const QString& start, const QString&) override
    {
        fileCaptions.append(caption);
        fileStarts.append(start);
        return files.isEmpty() ? QString() : files.dequeue();
    }
    QString existingDirectory(QWidget*, const QString& caption, const QString& start) override
    {
        fileCaptions.append(caption);
        fileStarts.append(start);
        return files.isEmpty() ? QString() : files.dequeue();
    }
    int modalWindow(QDialog& window) override
    {
        windows.append(window.objectName());
        return onWindow ? onWindow(window) : int(QDialog::Accepted);
    }
    QString inputText(QWidget*, const QString&, const QString& label, const QString&, bool, bool* ok) override
    {
        inputLabels.append(label);
        const bool have = !inputs.isEmpty();
        if (ok) {
            *ok = have;
        }
        return have ? inputs.dequeue() : QString();
    }
};
