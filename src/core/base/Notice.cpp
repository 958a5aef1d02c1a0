#include "Notice.h"

#include <atomic>

#include "ErrorTrap.h"

namespace Notice {
namespace {

std::atomic<Presenter> g_presenter{nullptr};

}  // namespace

void warn(const QString& text, int number, QWidget* parent)
{
    if (const Presenter p = g_presenter.load()) {
        p(text, number, parent);
        return;
    }
    // Logged as the dialog service logs a warning of an unattended run.
    VBWPROTECTOR::logUnattendedMessage(
        (number != 0 ? QStringLiteral("[%1] ").arg(number) : QString()) + text, true);
}

void setPresenter(Presenter presenter)
{
    g_presenter.store(presenter);
}

bool hasPresenter()
{
    return g_presenter.load() != nullptr;
}

}  // namespace Notice
