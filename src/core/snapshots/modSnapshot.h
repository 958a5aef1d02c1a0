#pragma once

// The snapshot text of a window: the values of its input controls, one line per control
// ("name index value" + CR LF), used for named snapshots, profile files and the send settings of
// scheduled mailings. Controls are addressed by their objectName and, inside a control array, by
// the dynamic property "index"; a control without that property has index -1.
//
// Handled kinds, tested in this order: text box (QLineEdit, QPlainTextEdit), rich-text box
// (QTextEdit, its plain text only; a QTextBrowser is a viewer and not handled), combo box
// (QComboBox: editable = drop-down combo, not editable = drop-down list), check box (QCheckBox:
// 0 unchecked, 1 checked, 2 greyed) and option button (QRadioButton: -1 selected, 0 not).
// A control is written or set only when its own visibility flag is on (!isHidden()), so a box on
// a hidden tab page counts, a box hidden by code does not. Multi-line boxes are written with CR LF
// line breaks and take CR LF, CR or LF back.
//
// The value text is escaped: "\" becomes "\\", CR becomes "\r", LF becomes "\n". Texts written
// before the backslash itself was escaped decode as they always did, since they hold no "\\".

#include <QList>
#include <QString>

#include "SnapshotValues.h"

class QWidget;

namespace modSnapshot {

// Controls whose input is masked (password line edits) hold secrets: they are left out of a
// snapshot unless the caller asks for them. Protect writes their values in the protected form of
// the data folder's secret box (a line that cannot be protected is left out); applying a text
// opens such values again for masked controls. Include writes them in clear, for callers that
// keep the text protected as a whole.
enum class MaskedControls { Omit, Protect, Include };

QString GetSnapshotString(
    QWidget* ThisForm, const QString& ExclusionList, MaskedControls masked = MaskedControls::Omit);

// Applies `SnapshotString` to the controls of `ThisForm`. `Forced` sets hidden controls too (a
// holder window that is never shown); a non-empty `ExclusiveControlName` applies only the lines of
// that name. Lines that do not parse or name no eligible control change nothing.
void SetSnapshotString(
    QWidget* ThisForm, const QString& SnapshotString, bool Forced, const QString& ExclusiveControlName);

// The value of one control without escapes, or NoValueMarker() for a kind that has none.
QString GetControlValue(QWidget* fC);
// Sets one control from an unescaped value; NoValueMarker() leaves it alone.
void SetControlValue(QWidget* fC, const QString& ControlValue);

// The one-character text of code 0 that stands for "no value".
QString NoValueMarker();

// True when `control` masks its input (a password line edit).
bool isMaskedControl(const QWidget* control);

// The controls that the snapshot text sees, in the window's enumeration order: named child
// widgets of `form`, not descending into input controls (their inner editors) or other windows.
QList<QWidget*> snapshotControls(QWidget* form);

// The control's index within its array, -1 outside one.
int controlIndex(const QWidget* control);
// The control `name` with array index `index` (-1 = outside an array) below `form`; nullptr when
// there is none. For code that addresses a window's controls as snapshots do (the language
// loader, the shell's start-up switches), never for reaching another part's window.
QWidget* control(QWidget* form, const QString& name, int index = -1);

// The escaping of value texts (escapeValue, unescapeValue) is in SnapshotValues.h.

// A check box's state as a stored number, as snapshots and settings keep it: 0 clear, 1 checked,
// 2 greyed.
int checkValueOf(Qt::CheckState state);

}  // namespace modSnapshot
