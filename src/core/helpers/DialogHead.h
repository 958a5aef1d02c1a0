// The white page, bold heading and rule that open the small choosing dialogs.
#pragma once

class QString;
class QWidget;

namespace DialogHead {

// Paints `dialog` white.
void paintWhite(QWidget* dialog);

// Adds the bold heading "Label1" showing `text` and the rule "Line1" under it; the rule runs from
// the heading's left edge to `ruleRight` pixels.
void addHeading(QWidget* dialog, const QString& text, int ruleRight);

}  // namespace DialogHead
