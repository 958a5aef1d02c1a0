#pragma once

// Puts the history windows in their places before the main window loads: the history page in the
// page registry, its completion command and log command on the sending engine's windows, and the
// past-mailing picker behind the composer's "load past mailing" and the contacts page's history
// command.

#include <QString>

class QWidget;
class SendControls;
struct HistoryMailing;

namespace MailingsWiring {

void install();

// The send page's controls as a run reads them; empty when the send page is not there.
SendControls sendPageControls();
// The completion of `mailing` through the run window, with the send settings of `controls`.
void runCompletion(QWidget* parent, const HistoryMailing& mailing, const SendControls& controls);
// The run log viewer on `path`, shown modally.
void showLog(QWidget* parent, const QString& path);

}  // namespace MailingsWiring
