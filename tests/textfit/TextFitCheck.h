#pragma once

// Walks a shown window and reports every visible text that does not fit its control and every
// two visible sibling controls that overlap. Each finding names the control's objectName (with
// its index when several share one), its class and its text, so that the mending is quick.

#include <QSet>
#include <QString>
#include <QStringList>

class QWidget;

namespace TextFit {

// Backgrounds that other controls stand on by design (objectNames): they take part in no
// overlap, neither as the lower nor as the upper control.
// `skip`: a part of the window left out (checked on its own).
QStringList findings(QWidget* window, const QSet<QString>& backgrounds = {}, const QWidget* skip = nullptr);

// The window's title against the width the window has now (the size it opened with, when asked
// right after its first showing): a finding when the title bar cuts it (TitleFit's measure).
QStringList titleFindings(const QWidget* window, const QString& name);

// The name a finding gives a control.
QString controlName(const QWidget* w, const QWidget* window);

}  // namespace TextFit
