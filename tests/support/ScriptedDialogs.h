#pragma once

// A DialogService for tests: records every question and answers from queues the test fills.
// Include it only in tests that link velmora_core.

#include "DialogService.h"

#include <QList>
#include <QQueue>
#include <QStringList>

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
    QStringList inputLabels;

    QMessageBox::StandardButton message(QWidget*, const Message& msg) override
    {
        messages.append(msg);
        if (!buttons.isEmpty()) {
            return buttons.dequeue();
        }
        return msg.defaultButton != QMessageBox::NoButton ? msg.defaultButton : QMessageBox::Ok;
    }
    QString openFileName(QWidget*, const QString& caption, const QString&, const QString&) override
    {
        fileCaptions.append(caption);
        return files.isEmpty() ? QString() : files.dequeue();
    }
    QString saveFileName(QWidget*, const QString& caption, const QString&, const QString&) override
    {
        fileCaptions.append(caption);
        return files.isEmpty() ? QString() : files.dequeue();
    }
    QString existingDirectory(QWidget*, const QString& caption, const QString&) override
    {
        fileCaptions.append(caption);
        return files.isEmpty() ? QString() : files.dequeue();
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
