#pragma once

// Where a run takes its settings from in the program: the send page's settings (SendSettings)
// and its chosen list, the composer's message file, the advanced settings' duplicates box and
// the list's subscription mailbox; and the three ways the program opens a run window (Send now,
// a completion from the history page, a due scheduled mailing).

#include <QString>

#include <memory>

#include "RunSettings.h"

class QDialog;
class QWidget;
struct ScheduledMailing;

namespace SendPageRun {

// The send page of the main window (nullptr when it is not loaded).
QWidget* sendPage();

// The list's code and subscription mailbox address from list.db.
void readListDetails(qint64 listId, QString* code, QString* subscriptionAddress);

// Run settings from the send page. A new mailing asks the composer for its message file; a
// completion takes its list values from the mailing itself.
RunSettings LoadFromMainForms(QWidget* page, RunKind kind);

// Send now: a run window prepared for an interactive run, or nullptr when the preparation gave up
// (SendWindowExited is then set). The caller holds the sending lock.
std::unique_ptr<QDialog> prepareImmediate(QWidget* sendPage);

// The history page's completion of mailing `mailingId`, in the five steps (the lock included).
void runCompletion(QWidget* parent, qint64 mailingId);

// A due scheduled mailing, run unattended. A refused lock puts the mailing back to wait for the
// next tick; a run that could not start leaves its reason in schedule/<ID>.log.
void runScheduled(const ScheduledMailing& mailing);

}  // namespace SendPageRun
