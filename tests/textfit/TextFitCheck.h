#pragma once

// Walks a shown window and reports every visible text that does not fit its control and every
// two visible sibling controls that overlap. Each finding names the control's objectName (with
// its index when several share one), its class and its text, so that the mending is quick.

#include <QSet>
#include <QString>
#include <QStringList>

class QWidget;

namespace TextFit {

struct Finding
{
    QString control;  // the objectName path below the window: "picStep/lblHeadList"
    QString text;     // what the user should see
};

// Backgrounds that other controls stand on by design (objectNames): they take part in no
// overlap, neither as the lower nor as the upper control.
QStringList findings(QWidget* window, const QSet<QString>& backgrounds = {});

// The name a finding gives a control.
QString controlName(const QWidget* w, const QWidget* window);

}  // namespace TextFit
