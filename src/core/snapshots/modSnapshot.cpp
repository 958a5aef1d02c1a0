/*
 * Turns the input controls of a window into text and sets them again from such text. Both
 * directions rest on the same steps: snapshotControls walks the widget tree, kindOf sorts each
 * widget into a kind, and readValue or applyValue converts between that kind's state and a string.
 * GetSnapshotString joins the values into lines, and SetSnapshotString takes the lines apart and
 * looks up the matching controls again for each one. GetControlValue and SetControlValue do the
 * conversion for a single widget, without escapes or visibility checks. Value formats must stay
 * the same in both directions, since stored texts are read back later.
 */
#include "modSnapshot.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

#include <cmath>
#include <limits>

#include "ErrorTrap.h"
#include "SecretBox.h"

namespace modSnapshot {

namespace {

enum class Kind { None, TextBox, RichText, Combo, Check, Option };

// Widgets of other types, such as labels, push buttons or spin boxes, give None; collect may list
// them, but they are neither written nor set.
Kind kindOf(QWidget* w)
{
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) {
        return Kind::TextBox;
    }
    // QTextBrowser derives from QTextEdit, so the first cast alone would accept it.
    if (qobject_cast<QTextEdit*>(w) && !qobject_cast<QTextBrowser*>(w)) {
        return Kind::RichText;
    }
    if (qobject_cast<QComboBox*>(w)) {
        return Kind::Combo;
    }
    if (qobject_cast<QCheckBox*>(w)) {
        return Kind::Check;
    }
    if (qobject_cast<QRadioButton*>(w)) {
        return Kind::Option;
    }
    return Kind::None;
}

// Input controls keep private editors and views inside them; those are parts of the control,
// not controls of the window.
bool hasPrivateParts(QWidget* w)
{
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w)
        || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)
        || qobject_cast<QAbstractItemView*>(w);
}

// Walks depth first, a parent before its children, and so fixes the order of the snapshot lines.
void collect(QObject* parent, QList<QWidget*>& out)
{
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // A child that is a window of its own is skipped with everything in it.
        if (!w || w->isWindow()) {
            continue;
        }
        // The name decides only whether the widget itself is listed. Unnamed containers and Qt's
        // internal "qt_" widgets, such as the viewport of a scroll area, are still searched,
        // because named controls may sit inside them.
        const QString name = w->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_"))) {
            out.append(w);
        }
        if (!hasPrivateParts(w)) {
            collect(w, out);
        }
    }
}

// The snapshot's 16-bit whole number of a text: the leading number rounded half to even;
// false when it does not fit.
bool toShort(const QString& text, int* result)
{
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    const double rounded = std::nearbyint(leadingNumber(text));
    // The test is written as a negated range so that NaN, for which both comparisons are false, is
    // refused too. 40000 fails because the upper limit is 32767; *result is then left untouched.
    if (!(rounded >= std::numeric_limits<qint16>::min() && rounded <= std::numeric_limits<qint16>::max())) {
        return false;
    }
    *result = static_cast<int>(rounded);
    return true;
}

// Inverse of checkValueOf. setCheckValue lets through only 0 to 2, so the default branch stands
// for 0.
Qt::CheckState checkStateOf(int value)
{
    switch (value) {
    case 1:
        return Qt::Checked;
    case 2:
        return Qt::PartiallyChecked;
    default:
        return Qt::Unchecked;
    }
}

// Multi-line boxes keep line breaks as LF; the snapshot text has always carried them as CR LF
// (profile files and stored snapshots from other installations rely on it).
QString toStoredLines(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

QString fromStoredLines(QString text)
{
    // The pairs must be replaced first; otherwise the CR of a CR LF would become a line break of
    // its own and each break would double.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

QString comboValue(QComboBox* combo)
{
    // A combo with its third item "Blue" chosen gives "2 Blue"; one with no selection and typed
    // text "abc" gives "-1 abc".
    return QString::number(combo->currentIndex()) + QLatin1Char(' ') + combo->currentText();
}

// "ListIndex Text": the index is taken when the combo holds such an item (or is -1); otherwise
// the selection stays, as a refused assignment leaves it. Only an editable combo takes the text.
void setComboValue(QComboBox* combo, const QString& value)
{
    // Only the first blank separates, so the item text may contain blanks itself. Without a blank
    // the position is -1, no index is set, and mid(0) below takes the whole value as text.
    const qsizetype blank = value.indexOf(QLatin1Char(' '));
    if (blank >= 0) {
        int index = 0;
        if (toShort(value.left(blank), &index) && index >= -1 && index < combo->count()) {
            combo->setCurrentIndex(index);
        }
    }
    // The text has to follow the index, because choosing an item overwrites the edit field. This
    // restores typed text that differs from the item.
    if (combo->isEditable()) {
        combo->setEditText(value.mid(blank + 1));
    }
}

void setCheckValue(QCheckBox* box, const QString& value)
{
    int n = 0;
    // A value that is not 0, 1 or 2 leaves the box as it is.
    if (!toShort(value, &n) || n < 0 || n > 2) {
        return;
    }
    box->setCheckState(checkStateOf(n));
}

// Any non-zero value selects the button, which clears the others of its group; 0 clears only
// this button, which Qt refuses while the group is exclusive.
void setOptionValue(QRadioButton* button, const QString& value)
{
    int n = 0;
    if (!toShort(value, &n)) {
        return;
    }
    if (n != 0) {
        button->setChecked(true);
        return;
    }
    if (!button->isChecked()) {
        return;
    }
    // A checked button can be held by its button group, by its own autoExclusive flag, or by both.
    // Both are lifted for the one setChecked(false) call and then put back as they were, which can
    // leave the group with no button selected.
    QButtonGroup* group = button->group();
    const bool groupExclusive = group && group->exclusive();
    const bool autoExclusive = button->autoExclusive();
    if (groupExclusive) {
        group->setExclusive(false);
    }
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(autoExclusive);
    if (groupExclusive) {
        group->setExclusive(true);
    }
}

// Expects w to be of the given kind, as kindOf returns it, since the cast results are used
// unchecked.
QString readValue(QWidget* w, Kind kind)
{
    switch (kind) {
    case Kind::TextBox:
        // text() returns the real input even when the box displays masking characters, so
        // GetSnapshotString has to treat masked boxes separately.
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            return edit->text();
        }
        return toStoredLines(qobject_cast<QPlainTextEdit*>(w)->toPlainText());
    case Kind::RichText:
        return toStoredLines(qobject_cast<QTextEdit*>(w)->toPlainText());
    case Kind::Combo:
        return comboValue(qobject_cast<QComboBox*>(w));
    case Kind::Check:
        return QString::number(checkValueOf(qobject_cast<QCheckBox*>(w)->checkState()));
    case Kind::Option:
        return qobject_cast<QRadioButton*>(w)->isChecked() ? QStringLiteral("-1") : QStringLiteral("0");
    case Kind::None:
        break;
    }
    return QString();
}

// Kind::None does nothing, so a snapshot line that names a label, for example, has no effect.
void applyValue(QWidget* w, Kind kind, const QString& value)
{
    switch (kind) {
    case Kind::TextBox:
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            edit->setText(value);
        } else {
            qobject_cast<QPlainTextEdit*>(w)->setPlainText(fromStoredLines(value));
        }
        break;
    case Kind::RichText:
        qobject_cast<QTextEdit*>(w)->setPlainText(fromStoredLines(value));
        break;
    case Kind::Combo:
        setComboValue(qobject_cast<QComboBox*>(w), value);
        break;
    case Kind::Check:
        setCheckValue(qobject_cast<QCheckBox*>(w), value);
        break;
    case Kind::Option:
        setOptionValue(qobject_cast<QRadioButton*>(w), value);
        break;
    case Kind::None:
        break;
    }
}

}  // namespace

int checkValueOf(Qt::CheckState state)
{
    VBW_PROC("modSnapshot", "checkValueOf", VBW_ARG(int(state)));
    switch (state) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    default:
        return 0;
    }
}

QString NoValueMarker()
{
    VBW_PROC("modSnapshot", "NoValueMarker");
    // Not the same as an empty string, which is a real value: SetControlValue clears a text box
    // with the empty string but ignores this marker.
    return QString(QChar(0));
}

// 0 is a valid array index, so a missing or non-numeric property has to be reported as -1.
int controlIndex(const QWidget* control)
{
    const QVariant v = control->property("index");
    bool ok = false;
    const int index = v.toInt(&ok);
    return v.isValid() && ok ? index : -1;
}

bool isMaskedControl(const QWidget* control)
{
    const auto* edit = qobject_cast<const QLineEdit*>(control);
    // Counts every echo mode other than Normal, including the one that displays nothing at all.
    return edit && edit->echoMode() != QLineEdit::Normal;
}

QWidget* control(QWidget* form, const QString& name, int index)
{
    if (!form) {
        return nullptr;
    }
    // Searches all descendants, including inner parts of controls and child windows that
    // snapshotControls leaves out; the first one with the right index wins.
    const QList<QWidget*> all = form->findChildren<QWidget*>(name);
    for (QWidget* w : all) {
        if (controlIndex(w) == index) {
            return w;
        }
    }
    return nullptr;
}

QList<QWidget*> snapshotControls(QWidget* form)
{
    QList<QWidget*> out;
    if (form) {
        collect(form, out);
    }
    return out;
}

QString GetSnapshotString(QWidget* ThisForm, const QString& ExclusionList, MaskedControls masked)
{
    VBW_PROC("modSnapshot", "GetSnapshotString");
    // Blanks at both ends let whole entries be matched by a plain search: with the list "txtA
    // txtB-2", " txtA " is found but " txtAB " is not. An array element is excluded only by its
    // "name-index" entry; the bare name does not cover it.
    const QString padded = QLatin1Char(' ') + ExclusionList + QLatin1Char(' ');
    QString result;
    for (QWidget* w : snapshotControls(ThisForm)) {
        const QString name = w->objectName();
        const int index = controlIndex(w);
        const QString number = QString::number(index);
        const QString item = index != -1
            ? QLatin1Char(' ') + name + QLatin1Char('-') + number + QLatin1Char(' ')
            : QLatin1Char(' ') + name + QLatin1Char(' ');
        if (padded.contains(item)) {
            continue;
        }
        if (w->isHidden()) {
            continue;
        }
        const Kind kind = kindOf(w);
        if (kind == Kind::None) {
            continue;
        }
        QString value = readValue(w, kind);
        if (isMaskedControl(w)) {
            if (masked == MaskedControls::Omit) {
                continue;
            }
            if (masked == MaskedControls::Protect) {
                QString stored;
                // When protection fails the line is dropped, so the clear value never reaches the
                // text.
                if (!SecretBox::forDataFolder().protect(value, &stored)) {
                    continue;
                }
                value = stored;
            }
        }
        // A checked box chkA outside an array gives "chkA -1 1" and CR LF. Escaping keeps line
        // breaks out of the value, which SetSnapshotString needs to find the line ends.
        result +=
            name + QLatin1Char(' ') + number + QLatin1Char(' ') + escapeValue(value) + QLatin1String("\r\n");
    }
    return result;
}

void SetSnapshotString(
    QWidget* ThisForm, const QString& SnapshotString, bool Forced, const QString& ExclusiveControlName)
{
    VBW_PROC("modSnapshot", "SetSnapshotString");
    if (!ThisForm) {
        return;
    }
    // Splitting at CR leaves the LF at the start of the next piece, where it is removed. The piece
    // after the last line is then empty and is skipped for want of a blank.
    const QStringList pieces = SnapshotString.split(QLatin1Char('\r'));
    for (QString piece : pieces) {
        if (piece.startsWith(QLatin1Char('\n'))) {
            piece.remove(0, 1);
        }
        // The first two blanks end the name and the index; all that follows is the value, blanks
        // included. "cboA -1 2 Blue" gives cboA, -1 and "2 Blue", and an empty value after the
        // second blank clears a text box.
        const qsizetype first = piece.indexOf(QLatin1Char(' '));
        if (first < 0) {
            continue;
        }
        const qsizetype second = piece.indexOf(QLatin1Char(' '), first + 1);
        if (second < 0) {
            continue;
        }
        const QString name = piece.left(first);
        int index = 0;
        if (!toShort(piece.mid(first + 1, second - first - 1), &index)) {
            continue;
        }
        // Compares the name only, so all elements of a control array pass.
        if (!ExclusiveControlName.isEmpty() && ExclusiveControlName != name) {
            continue;
        }
        const QString value = unescapeValue(piece.mid(second + 1));

        // Change handlers run while values are applied and may remove controls: hold guarded
        // pointers and take each control's state at the moment it is visited.
        QList<QPointer<QWidget>> controls;
        // Collected anew for each line, because handlers started by an earlier line may have
        // added, removed or renamed controls.
        for (QWidget* w : snapshotControls(ThisForm)) {
            controls.append(w);
        }
        // There is no stop at the first match: each control with this name and index receives the
        // value.
        for (const QPointer<QWidget>& w : controls) {
            if (!w || w->objectName() != name || controlIndex(w) != index) {
                continue;
            }
            if (!Forced && w->isHidden()) {
                continue;
            }
            // A value not in protected form goes to a masked box as it stands. One that cannot be
            // opened leaves the box unchanged, so the protected form does not appear there as
            // input.
            if (isMaskedControl(w) && SecretBox::isProtected(value)) {
                QString clear;
                if (SecretBox::forDataFolder().unprotect(value, &clear)) {
                    applyValue(w, kindOf(w), clear);
                }
                continue;
            }
            applyValue(w, kindOf(w), value);
        }
    }
}

// Rich-text boxes give the marker here, although the snapshot text does include them. Visibility
// is not checked, so hidden controls can be read as well.
QString GetControlValue(QWidget* fC)
{
    VBW_PROC("modSnapshot", "GetControlValue");
    if (!fC) {
        return NoValueMarker();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(fC)) {
        return edit->text();
    }
    if (auto* edit = qobject_cast<QPlainTextEdit*>(fC)) {
        return toStoredLines(edit->toPlainText());
    }
    if (auto* combo = qobject_cast<QComboBox*>(fC)) {
        return comboValue(combo);
    }
    if (auto* box = qobject_cast<QCheckBox*>(fC)) {
        return QString::number(checkValueOf(box->checkState()));
    }
    if (auto* button = qobject_cast<QRadioButton*>(fC)) {
        return button->isChecked() ? QStringLiteral("-1") : QStringLiteral("0");
    }
    return NoValueMarker();
}

// Covers the same widget types as GetControlValue; other types, rich-text boxes among them, are
// left alone.
void SetControlValue(QWidget* fC, const QString& ControlValue)
{
    VBW_PROC("modSnapshot", "SetControlValue");
    if (!fC || ControlValue == NoValueMarker()) {
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(fC)) {
        edit->setText(ControlValue);
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(fC)) {
        edit->setPlainText(fromStoredLines(ControlValue));
    } else if (auto* combo = qobject_cast<QComboBox*>(fC)) {
        setComboValue(combo, ControlValue);
    } else if (auto* box = qobject_cast<QCheckBox*>(fC)) {
        setCheckValue(box, ControlValue);
    } else if (auto* button = qobject_cast<QRadioButton*>(fC)) {
        setOptionValue(button, ControlValue);
    }
}

}  // namespace modSnapshot
