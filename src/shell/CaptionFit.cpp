/*
 * Compares the width a caption needs in its widget's font with the width the widget style leaves
 * for text, and adapts geometry or text when the caption is wider. textArea is the base: available
 * takes its width, and needed uses it to recognise button kinds that are not measured. fits, wrap,
 * grow and widen build on those two, while growDown and fitColumn work from heights and caption
 * widths directly. Nothing is remembered between calls, so a widget has to have its font, text and
 * size before it is measured.
 */
#include "CaptionFit.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>

#include <algorithm>
#include <cstdlib>

namespace CaptionFit {

namespace {

// The caption as drawn: a single "&" marks the mnemonic and is not shown.
QString shownText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The character after an "&" is copied without being tested, so "&Open" gives "Open" and
        // "A && B" gives "A & B". An "&" at the very end has nothing after it and is kept.
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
        }
        out.append(text.at(i));
    }
    return out;
}

// Font metrics take no account of line breaks, so each line is measured by itself; otherwise a
// caption broken by wrap would still count at its full length.
int widestLine(const QFontMetrics& fm, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        widest = std::max(widest, fm.horizontalAdvance(line));
    }
    return widest;
}

// Rebuilds the option a button passes to its style, since the button's own initStyleOption is
// protected. Icon, flat and default flags are included because a style may let them change the
// contents rectangle.
QStyleOptionButton buttonOption(const QAbstractButton* b)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.rect = b->rect();
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    if (const auto* push = qobject_cast<const QPushButton*>(b)) {
        if (push->isFlat()) {
            opt.features |= QStyleOptionButton::Flat;
        }
        if (push->isDefault() || push->autoDefault()) {
            opt.features |= QStyleOptionButton::AutoDefaultButton;
        }
    }
    return opt;
}

QRect textArea(const QWidget* w)
{
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        const QStyleOptionButton opt = buttonOption(b);
        QStyle::SubElement element = QStyle::SE_PushButtonContents;
        if (qobject_cast<const QCheckBox*>(w)) {
            element = QStyle::SE_CheckBoxContents;
        } else if (qobject_cast<const QRadioButton*>(w)) {
            element = QStyle::SE_RadioButtonContents;
        } else if (!qobject_cast<const QPushButton*>(w)) {
            // Any other kind of button, such as a tool button, gets a null rectangle. needed then
            // returns 0 too, so fits reports true and grow leaves it alone.
            return QRect();
        }
        QRect r = w->style()->subElementRect(element, &opt, w);
        // The style's rectangle for a push button holds icon and text together, so the icon and a
        // gap of 4 come off the left: contents starting at 5 with a 16 pixel icon leave text from
        // 25.
        if (element == QStyle::SE_PushButtonContents && !b->icon().isNull()) {
            r.setLeft(r.left() + b->iconSize().width() + 4);
        }
        return r;
    }
    if (const auto* box = qobject_cast<const QComboBox*>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(box);
        opt.rect = box->rect();
        opt.editable = box->isEditable();
        opt.frame = box->hasFrame();
        // The label is drawn one pixel in from each side of the edit field; a line edit keeps
        // a small margin of its own.
        const int inset = box->isEditable() ? 4 : 2;
        // The inset is the sum of both sides, so an edit field 100 wide leaves 96 for text when
        // editable and 98 when not.
        return w->style()
            ->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box)
            .adjusted(inset / 2, 0, -inset / 2, 0);
    }
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->wordWrap()) {
            return QRect();
        }
        // indent() is negative while none is set, hence the clamp. A set indent narrows the left
        // side only: 100 pixels inside with margin 2 and indent 5 leave 91.
        const int indent = std::max(0, label->indent());
        return label->contentsRect().adjusted(label->margin() + indent, 0, -label->margin(), 0);
    }
    return QRect();
}

}  // namespace

int available(const QWidget* w)
{
    // A widget narrower than its own margins can yield a negative width, which would make grow and
    // widen add too much.
    return std::max(0, textArea(w).width());
}

int needed(const QWidget* w)
{
    const QFontMetrics fm(w->font());
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        return textArea(w).isNull() ? 0 : widestLine(fm, shownText(b->text()));
    }
    if (const auto* box = qobject_cast<const QComboBox*>(w)) {
        int widest = 0;
        for (int i = 0; i < box->count(); ++i) {
            // The widest item counts, not the current one, so the box need not change when the
            // selection does. An item 80 wide with a 16 pixel icon needs 100; a box without items
            // needs 0.
            int item = fm.horizontalAdvance(box->itemText(i));
            if (!box->itemIcon(i).isNull()) {
                item += box->iconSize().width() + 4;
            }
            widest = std::max(widest, item);
        }
        return widest;
    }
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->wordWrap() || label->text().isEmpty()) {
            return 0;
        }
        if (Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText) {
            // Font metrics would count the markup as text, so the label's own size hint is used,
            // less what the frame takes: a hint of 120 on a label 100 wide with 96 inside gives
            // 116.
            return label->sizeHint().width() - (label->width() - label->contentsRect().width());
        }
        return widestLine(fm, label->text());
    }
    return 0;
}

bool fits(const QWidget* w)
{
    // Word-wrapped labels measure 0 in both available and needed, so the comparison below would
    // accept them at whatever height they have.
    if (const auto* label = qobject_cast<const QLabel*>(w); label && label->wordWrap()) {
        // A wrapped caption fits when all its lines are within the label's height.
        return label->heightForWidth(label->width()) <= label->height();
    }
    return needed(w) <= available(w);
}

bool wrap(QPushButton* b)
{
    if (fits(b)) {
        return true;
    }
    const QFontMetrics fm(b->font());
    const QString text = b->text();
    // A caption that already has a line break is left as it is, as is one on a button too low for
    // two lines.
    if (text.contains(QLatin1Char('\n')) || textArea(b).height() < 2 * fm.height()) {
        return false;
    }
    const int room = available(b);
    int best = -1;
    for (qsizetype i = text.indexOf(QLatin1Char(' ')); i >= 0; i = text.indexOf(QLatin1Char(' '), i + 1)) {
        const int first = fm.horizontalAdvance(shownText(text.left(i)));
        const int second = fm.horizontalAdvance(shownText(text.mid(i + 1)));
        // Among the blanks where both halves fit, the one nearest the middle wins, and the earlier
        // one on a tie. "Save all open files" has 19 characters, middle 9, and blanks at 4, 8 and
        // 13, so it breaks at 8.
        if (first <= room && second <= room
            && (best < 0
                || std::abs(int(i) - int(text.size()) / 2) < std::abs(best - int(text.size()) / 2))) {
            best = int(i);
        }
    }
    if (best < 0) {
        return false;
    }
    // The line break replaces the blank, so any "&" keeps its place and the mnemonic survives. The
    // new text stays set whatever the final check returns.
    b->setText(text.left(best) + QLatin1Char('\n') + text.mid(best + 1));
    return fits(b);
}

void grow(QWidget* w, QWidget* neighbour, int gap, int neighbourMinWidth)
{
    // The text area is taken to widen pixel for pixel with the widget, so the missing text width
    // can be added to the widget's width as it is.
    const int missing = needed(w) - available(w);
    if (missing <= 0) {
        return;
    }
    // Positions are compared in parent coordinates, so `w` and `neighbour` must share a parent.
    // Without neighbour or parent the end is the widget's own right edge, which leaves no room
    // with a gap of 0 or more.
    const int end =
        neighbour ? neighbour->x() : (w->parentWidget() ? w->parentWidget()->width() : w->x() + w->width());
    const int room = std::max(0, end - gap - (w->x() + w->width()));
    int take = std::min(missing, room);
    if (take < missing && neighbour) {
        // Say `w` ends at 90 and misses 30, with gap 5 and a neighbour at 110, 60 wide, minimum
        // 50. The free room gives 15, the neighbour gives 10 and moves to 120, and `w` ends at 115
        // with the gap intact, still 5 short.
        const int given = std::clamp(missing - take, 0, std::max(0, neighbour->width() - neighbourMinWidth));
        neighbour->setGeometry(
            neighbour->x() + given, neighbour->y(), neighbour->width() - given, neighbour->height());
        take += given;
    }
    w->resize(w->width() + take, w->height());
    if (auto* box = qobject_cast<QComboBox*>(w)) {
        // The list that drops down is never narrower than its widest item either.
        box->view()->setMinimumWidth(std::max(box->width(), needed(box) + 24));
    }
}

void widen(QWidget* w)
{
    const int missing = needed(w) - available(w);
    if (missing > 0) {
        w->resize(w->width() + missing, w->height());
    }
}

void growDown(QWidget* w, int height)
{
    const int d = height - w->height();
    if (d <= 0) {
        return;
    }
    // Taken before the resize, because the siblings below are recognised by the old bottom edge.
    const int oldBottom = w->y() + w->height();
    QWidget* parent = w->parentWidget();
    w->resize(w->width(), height);
    if (!parent || w->isWindow()) {
        return;
    }
    for (QObject* o : parent->children()) {
        auto* sibling = qobject_cast<QWidget*>(o);
        // The tolerance of one pixel also catches a sibling that overlaps the old bottom edge by
        // one: with a bottom of 120, those from 119 on move.
        if (sibling && sibling != w && !sibling->isWindow() && sibling->y() >= oldBottom - 1) {
            sibling->move(sibling->x(), sibling->y() + d);
        }
    }
    if (parent->isWindow()) {
        // Equal minimum and maximum mean a fixed height, which a plain resize could not exceed;
        // both limits have to move together.
        if (parent->minimumHeight() == parent->maximumHeight()) {
            parent->setFixedHeight(parent->height() + d);
        } else {
            parent->resize(parent->width(), parent->height() + d);
        }
    } else {
        // The panel is treated like the widget itself, so what lies below the panel moves too,
        // level by level until a window or a widget without parent is reached.
        growDown(parent, parent->height() + d);
    }
}

int wrappedHeight(const QWidget* w)
{
    // Anything but a label returns its present height, which makes a following growDown do
    // nothing.
    const auto* label = qobject_cast<const QLabel*>(w);
    return label ? label->heightForWidth(label->width()) : w->height();
}

void fitColumn(const QList<QLabel*>& captions, const QList<QWidget*>& controls, int gap)
{
    if (captions.isEmpty() || captions.size() != controls.size()) {
        return;
    }
    // The first caption sets the left edge and the designed width for the whole column, so all
    // captions end up aligned to it.
    const int left = captions.first()->x();
    const int designed = captions.first()->width();
    int right = 0;
    for (const QWidget* c : controls) {
        right = std::max(right, c->geometry().right() + 1);
    }
    int column = designed;
    for (const QLabel* l : captions) {
        // A label shows its "&" as it stands unless it is some control's mnemonic.
        const QString shown = l->buddy() ? shownText(l->text()) : l->text();
        column = std::max(column, l->fontMetrics().horizontalAdvance(shown) + 1);
    }
    // With left 10, right 310 and designed width 80, half the row is 150: a widest caption of 200
    // gives 150, one of 60 gives 80. A designed width above half the row is kept.
    column = std::min(column, std::max(designed, (right - left) / 2));
    for (int i = 0; i < captions.size(); ++i) {
        QLabel* l = captions[i];
        QWidget* c = controls[i];
        // The text found here counts as the whole caption. An earlier call may have shortened it,
        // so the full text has to be set again before the column is fitted anew.
        const QString full = l->text();
        l->setGeometry(left, l->y(), column, l->height());
        const QString shown = l->fontMetrics().elidedText(full, Qt::ElideRight, column);
        l->setText(shown);
        l->setToolTip(shown == full ? QString() : full);
        if (column > designed) {
            // Left 10, column 150 and gap 6 start the control at 166; one that ended at 310
            // becomes 144 wide.
            const int start = left + column + gap;
            c->setGeometry(start, c->y(), c->geometry().right() + 1 - start, c->height());
        }
    }
}

}  // namespace CaptionFit
