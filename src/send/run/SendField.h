#pragma once

// The sending settings as one table: for each setting, the column of the smtp row that keeps it,
// the send page's control that shows it (a snapshot's line is named after that control), the
// hidden holder that binds the column on the page where the control itself cannot, the member
// of SendSettings, and what a run makes of it. SendSettings' conversions (the controls, the row,
// the snapshot), the smtp row's columns, the send page's bindings and RunSettings::read are made
// from this one table; the few rules that depend on the kind of run, or that join two settings,
// stay written out beside the conversion they belong to.
//
// The table's order is the order of a snapshot's lines, which stored snapshots keep.

#include <QString>

#include <functional>
#include <vector>

#include "SmtpSettingsRow.h"

struct RunSettings;
struct SendSettings;

struct SendField
{
    // How the page's control holds the value, in a snapshot's value form.
    enum class Form {
        Text,  // a box's text
        Password,  // a box's text: sealed in SendSettings, protected in a snapshot
        Check,  // a check box: "0" unticked, anything else ticked ("1", "2" greyed)
        Route,  // the two route buttons (optRelay): "-1" chosen, "0" not; relay unless
                // only the direct one is chosen
        ComboPosition,  // a combo's list position: the first word of its value
        ComboText,  // a combo's text: its value after the first blank
    };

    Form form;
    const char* column;  // the smtp row's column; nullptr for a setting the row does not keep
    const char* control;  // the send page's control, the name of the snapshot's line
    int index;  // its index in a control array, -1 for a single control
    const char* holder;  // the hidden control bound to the column on the page; nullptr: `control`
    // The member, in the value form of its control: the text, "1" or "0" for a check box and the
    // route (relay), the combo's position as a number. The password is given in clear.
    std::function<QString(const SendSettings&)> get;
    std::function<void(SendSettings&, const QString&)> set;
    // What a run takes from the value (a trimmed text, a number within its bounds, a flag); empty
    // for a setting that RunSettings::read reads by a rule of its own.
    std::function<void(RunSettings&, const QString&)> run;

    // The kind of the row's column (meaningful when `column` is set).
    SmtpSettingsRow::Kind columnKind() const;

    // Every setting, in a snapshot's order.
    static const std::vector<SendField>& all();
    // A check box's or the route's value form.
    static QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }
    static bool isFlag(const QString& value) { return !value.isEmpty() && value != QLatin1String("0"); }
};
