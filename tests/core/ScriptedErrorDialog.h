#pragma once

// Answers the error dialog from a queue and records every showing.

#include <QList>
#include <QQueue>

#include <functional>

#include "ErrorDialogService.h"

class ScriptedErrorDialog : public ErrorDialogService
{
public:
    ScriptedErrorDialog() { ErrorDialogService::setInstance(this); }
    ~ScriptedErrorDialog() override { ErrorDialogService::setInstance(nullptr); }

    QQueue<Result> answers;  // empty: Retry
    QList<Request> shown;
    std::function<void(const Request&)> onShow;  // runs while "the dialog is open"

    void answer(int a, const QString& circumstances = QString())
    {
        answers.enqueue(Result{a, circumstances});
    }

    Result showErrorDialog(const Request& request) override
    {
        shown.append(request);
        Result r = answers.isEmpty() ? Result{4, QString()} : answers.dequeue();
        if (onShow) {
            onShow(request);
        }
        return r;
    }
};
