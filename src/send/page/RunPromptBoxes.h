#pragma once

// The run window's boxes for what a run tells and asks (RunPrompts), shown over the window through
// the dialog service (which, in scheduler mode, logs them and takes the default answer).

#include <QPointer>
#include <QWidget>

#include "RunPrompts.h"

class RunPromptBoxes : public RunPrompts
{
public:
    explicit RunPromptBoxes(QWidget* owner)
        : m_owner(owner)
    {
    }

    void tell(Kind kind, int number, const QString& text) override;
    bool confirm(int number, const QString& text) override;
    AfterSocketError afterSocketError(const QString& text) override;

private:
    QPointer<QWidget> m_owner;
};
