/*
 * Turns the run's notices and questions into dialog service calls, all with the same owner window,
 * and turns the answer to a socket error back into the run's own terms.
 */
#include "RunPromptBoxes.h"

#include <QMessageBox>

#include "DialogService.h"

namespace {

DialogService::Icon iconOf(RunPrompts::Kind kind)
{
    switch (kind) {
    case RunPrompts::Kind::Information:
        return DialogService::Icon::Information;
    case RunPrompts::Kind::Warning:
        return DialogService::Icon::Warning;
    // Critical shares the return after the switch, which also gives a value outside the enum an
    // icon.
    case RunPrompts::Kind::Critical:
        break;
    }
    return DialogService::Icon::Critical;
}

}  // namespace

void RunPromptBoxes::tell(Kind kind, int number, const QString& text)
{
    DialogService::show(iconOf(kind), text, QMessageBox::Ok, number, m_owner);
}

bool RunPromptBoxes::confirm(int number, const QString& text)
{
    return DialogService::confirm(text, number, m_owner);
}

RunPrompts::AfterSocketError RunPromptBoxes::afterSocketError(const QString& text)
{
    const auto answer = DialogService::show(DialogService::Icon::Warning, text,
        QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, 0, m_owner);
    if (answer == QMessageBox::Abort)
        return AfterSocketError::Abort;
    if (answer == QMessageBox::Ignore)
        return AfterSocketError::Ignore;
    // Any answer but Abort or Ignore counts as Retry.
    return AfterSocketError::Retry;
}
