#pragma once

// Captions in the interface language are often longer than the designed controls were made for.
// These helpers measure what a control needs to show its caption (or, for a combo box, every item)
// whole, as the widget style draws it, and make it fit without moving the controls that the page
// layout places: a push button takes its caption on two lines when its height allows; a control
// may grow into free room on its row, and a neighbour in the way gives up width on its left side
// (its right edge stays where the layout put it).

#include <QList>

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace CaptionFit {

// The width the control's text area has now, and the width its text needs there. Push buttons,
// check boxes, radio buttons, labels (without word wrap) and combo boxes; 0 and 0 for others.
int available(const QWidget* w);
int needed(const QWidget* w);
// True when the control shows its caption, or every item of a combo box, whole; a label with word
// wrap when all its lines are within its height.
bool fits(const QWidget* w);

// Breaks the caption of a push button that does not fit at the blank nearest to its middle when
// both lines fit and its text area is tall enough for two lines. True when it fits afterwards.
bool wrap(QPushButton* b);

// Grows `w` by what its text is missing, into the room up to `neighbour` (which may be null: the
// room then ends `gap` before the parent's right edge). When that is not enough the neighbour's
// left edge moves right, its right edge kept, while it keeps at least `neighbourMinWidth`.
void grow(QWidget* w, QWidget* neighbour, int gap, int neighbourMinWidth);

// Grows `w` by what its text is missing, whatever lies beside it: for a control with free room
// on its right by design, placed before its panel has its size.
void widen(QWidget* w);

// Makes `w` `height` pixels high when it is lower: the controls below it move down by as much,
// and its panel, up to the window, grows by as much too. For a word-wrapped label the height its
// lines take at its width; for a button that broke its caption, that of its lines.
void growDown(QWidget* w, int height);
// The height a word-wrapped label needs at its width.
int wrappedHeight(const QWidget* label);

// A column of captions, each with its control on its right on the same row (captions the user
// names, such as the fields' names): the column widens to the widest caption, never narrower than
// designed and at most to half the row, and the controls start `gap` after it, their right edges
// kept (where they start by design while the column stays as designed). A caption longer still is
// shortened, its whole text in its tooltip.
void fitColumn(const QList<QLabel*>& captions, const QList<QWidget*>& controls, int gap);

}  // namespace CaptionFit
