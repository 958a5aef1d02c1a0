#pragma once

// What a run asks of the person who watches it: a warning or an error told, a question answered.
// The run window installs boxes for them (RunPromptBoxes, with the send page); an engine without
// prompts (a run in a tool or a benchmark) writes what it would tell to the run log and takes the
// safe answer of each question, as scheduler mode's boxes do.

#include <QString>

class RunPrompts
{
public:
    enum class Kind { Information, Warning, Critical };
    enum class AfterSocketError { Abort, Retry, Ignore };

    virtual ~RunPrompts() = default;

    // `number` is the message number shown with the text (0: none).
    virtual void tell(Kind kind, int number, const QString& text) = 0;
    // A question of Yes or No, No being the default: true for Yes.
    virtual bool confirm(int number, const QString& text) = 0;
    // The relay's connection failed: stop the run, try again, or go on without asking again.
    virtual AfterSocketError afterSocketError(const QString& text) = 0;
};
