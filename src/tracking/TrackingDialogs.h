#pragma once

// The two windows the composer's tracking command asks before it rewrites the message: the user's
// own tracking-script dialog (frmInsertTollimar) and the mailing-code wizard (frmInsertTracking).
// They belong to the tracking service's side of the program, which installs an implementation at
// start-up; while none is installed the command says "not available yet" and changes nothing.
//
// Each call shows its window modally and answers the window's Tag once it has closed:
//   insertTollimar   ""  cancelled; any other text (the dialog sets "OK"): the script address
//                         is stored in Ravenmark\TollimarUrl
//   insertTracking   ""  cancelled, or OK did not finish
//                    "###DEL###"  remove the tracking, insert none
//                    a mailing code  track the message for this mailing
//                    a mailing code followed by "*"  the same, and rewrite link texts that show
//                                    their own address
// The command strips CR, LF and "*" from the wizard's answer itself.

#include <QString>

#include <functional>

class QWidget;

class TrackingDialogs
{
public:
    virtual ~TrackingDialogs() = default;

    virtual QString insertTollimar(QWidget* parent) = 0;
    // `document` reads the message being composed (its HTML) when the wizard needs to know
    // whether it is tracked already; it is read only when called.
    virtual QString insertTracking(QWidget* parent, const std::function<QString()>& document) = 0;

    // The installed windows; nullptr while none is installed.
    static TrackingDialogs* instance();
    // Installs `dialogs` (not owned); nullptr removes them.
    static void setInstance(TrackingDialogs* dialogs);
};
