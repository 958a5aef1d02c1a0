#pragma once

// A warning for the user that asks for nothing but OK: a setting that could not be written, a
// database password refused, a merge tag that clashes. The parts below the windows raise it here;
// the dialog service installs how it is shown (its message box, which tests script). A process with
// no windows (a run in scheduler mode, a tool) has no presenter: the warning goes to the error log
// of unattended runs, so nothing ever waits on a box nobody sees.

#include <QString>

class QWidget;

namespace Notice {

using Presenter = void (*)(const QString& text, int number, QWidget* parent);

// `number` is the message number shown with the text (0: none).
void warn(const QString& text, int number = 0, QWidget* parent = nullptr);

// Installs the presenter (nullptr: none, the log).
void setPresenter(Presenter presenter);
bool hasPresenter();

}  // namespace Notice
