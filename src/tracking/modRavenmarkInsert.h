#pragma once

// The composer's tracking command: asks the tracking-script dialog and the mailing-code wizard
// (TrackingDialogs), then rewrites the editor's document: the tracking already there is always
// removed first, then, unless the user chose removal, every link is tracked and the open-tracking
// image added for the chosen mailing code. A cancelled dialog leaves the document unread and
// unwritten; the document is read once (by the wizard when it looks at it, else after it) and
// written once, after both dialogs have closed.

class QWidget;
class UserControl1;

namespace modRavenmark {

void InsertTracking(QWidget* parent, UserControl1* editor);

}  // namespace modRavenmark
