// The white page, bold heading and rule that open the small choosing dialogs.
#pragma once

class QDialog;
class QSize;
class QString;
class QWidget;

namespace DialogHead {

// Makes `dialog` a modal tool window named `name`, titled `title`, of `size` pixels, painted white.
void setUpModal(QDialog* dialog, const QString& name, const QString& title, const QSize& size);

// Paints `dialog` white: a window, a page or a strip of one, its background filled.
void paintWhite(QWidget* dialog);

// Adds the bold heading "Label1" showing `text` and the rule "Line1" under it; the rule runs from
// the heading's left edge to `ruleRight` pixels.
void addHeading(QWidget* dialog, const QString& text, int ruleRight);

}  // namespace DialogHead
