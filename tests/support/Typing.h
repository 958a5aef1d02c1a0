#pragma once

// Typing as a person types: one key at a time into whatever has the focus, with the event loop
// turning between keys, so that queued calls, focus moves and timers a key sets off run before
// the next key comes, as they do in front of a person.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace Typing {

// Where a click into `box` lands: the box a click gives the focus to (the line of a box that
// takes typing, the page of a text box) and the point in it, the caret where it stands, so that
// the keys go on where the box's caret was. Null for a box a click does not give the focus to
// for typing (a drop-down list without a line of its own opens instead). `thenEnd` is set when
// the caret, at the end of a line, is scrolled out of sight: the click lands at the line's end
// and the End key takes the caret back to where it was.
inline QWidget* clickTarget(QWidget* box, QPoint* at, bool* thenEnd)
{
    if (auto* combo = qobject_cast<QComboBox*>(box)) {
        box = combo->lineEdit();
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(box)) {
        box = spin->findChild<QLineEdit*>();
    }
    if (!box) {
        return nullptr;
    }
    if (auto* line = qobject_cast<QLineEdit*>(box)) {
        // The x at which a press puts the caret where it is now (the middle of the stretch of
        // such x, in the box's own height).
        const int y = line->height() / 2;
        int first = -1;
        int last = -1;
        for (int x = 0; x < line->width(); ++x) {
            if (line->cursorPositionAt(QPoint(x, y)) == line->cursorPosition()) {
                first = first < 0 ? x : first;
                last = x;
            } else if (first >= 0) {
                break;
            }
        }
        if (first >= 0) {
            *at = QPoint((first + last) / 2, y);
        } else {
            *at = QPoint(line->width() - 4, y);
            *thenEnd = line->cursorPosition() == line->text().size();
            EXPECT_TRUE(*thenEnd) << line->objectName().toStdString() << ": its caret is out of sight";
            if (!*thenEnd) {
                return nullptr;
            }
        }
        return line;
    }
    if (auto* text = qobject_cast<QTextEdit*>(box)) {
        text->ensureCursorVisible();
        *at = text->cursorRect().center();
        return text->viewport();
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) {
        plain->ensureCursorVisible();
        *at = plain->cursorRect().center();
        return plain->viewport();
    }
    *at = box->rect().center();
    return box;
}

// The window that keeps a person's click away from `window`: a modal window up over it, or a
// menu that is open. Null when the window takes clicks.
inline QWidget* blockerOf(QWidget* window)
{
    if (QWidget* popup = QApplication::activePopupWidget(); popup && popup != window) {
        return popup;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == window) {
        return nullptr;
    }
    // A window of the modal one's own (one it opened) takes clicks.
    for (QWidget* w = window->parentWidget(); w; w = w->parentWidget()) {
        if (w == modal) {
            return nullptr;
        }
    }
    if (modal->windowModality() == Qt::WindowModal) {
        // It holds back only the windows it belongs to.
        for (QWidget* w = modal->parentWidget(); w; w = w->parentWidget()) {
            if (w->window() == window) {
                return modal;
            }
        }
        return nullptr;
    }
    return modal;
}

// Whether the keys typed now go to `box`: the focus is on it, on a part of it, or on the control
// it hands its focus to (a drop-down list's line gives it to its list).
inline bool holdsFocus(QWidget* box)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus) {
        return false;
    }
    for (QWidget* w = box; w; w = w->focusProxy()) {
        if (w == focus || w->isAncestorOf(focus)) {
            return true;
        }
    }
    return false;
}

// Gives `box` the focus as a person does: a click into it, with the mouse, where its caret is.
// A box that holds the focus already is typed into as it is (a second click would only move its
// caret). Only a box a person can click: shown, not greyed out, in sight, not covered by another
// control and not held back by a window or menu over it; false, and a failed check, otherwise.
inline bool clickToType(QWidget* box)
{
    std::string name =
        box->objectName().isEmpty() ? box->metaObject()->className() : box->objectName().toStdString();
    if (box->property("index").isValid()) {
        name += "(" + box->property("index").toString().toStdString() + ")";
    }
    EXPECT_TRUE(box->isVisible()) << name << " is hidden: nobody can click into it";
    EXPECT_TRUE(box->isEnabled()) << name << " is greyed out";
    if (!box->isVisible() || !box->isEnabled()) {
        return false;
    }
    QWidget* top = box->window();
    if (QWidget* blocker = blockerOf(top)) {
        ADD_FAILURE() << name << " cannot be clicked: " << blocker->metaObject()->className() << " \""
                      << blocker->objectName().toStdString() << "\" is up over its window";
        return false;
    }
    if (top->isActiveWindow() && holdsFocus(box)) {
        return true;
    }
    // A box in a scrolled area is brought into sight first, as a person scrolls to it.
    for (QWidget* w = box->parentWidget(); w && w != top; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            area->ensureWidgetVisible(box);
        }
    }
    QPoint at;
    bool thenEnd = false;
    QWidget* target = clickTarget(box, &at, &thenEnd);
    EXPECT_NE(target, nullptr) << name << " takes no click to type into";
    if (!target) {
        return false;
    }
    EXPECT_TRUE(target->visibleRegion().contains(at)) << name << " is out of sight where its caret is";
    if (!target->visibleRegion().contains(at)) {
        return false;
    }
    // What a person's click meets there: the box, or a control put over it.
    QWidget* hit = top->childAt(target->mapTo(top, at));
    if (!hit) {
        hit = top;
    }
    if (hit != target && !box->isAncestorOf(hit) && hit != box) {
        const QRect mine(box->mapTo(top, QPoint(0, 0)), box->size());
        const QRect over(hit->mapTo(top, QPoint(0, 0)), hit->size());
        ADD_FAILURE() << name << " is covered where it would be clicked by " << hit->metaObject()->className()
                      << " \"" << hit->objectName().toStdString() << "\""
                      << (hit->property("index").isValid()
                                 ? "(" + hit->property("index").toString().toStdString() + ")"
                                 : std::string())
                      << ": the box at " << mine.x() << "," << mine.y() << " " << mine.width() << "x"
                      << mine.height() << ", it at " << over.x() << "," << over.y() << " " << over.width()
                      << "x" << over.height();
        return false;
    }
    // The window manager brings the clicked window to the front and makes it the active one.
    QApplication::setActiveWindow(top);
    QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, hit->mapFrom(top, target->mapTo(top, at)));
    if (thenEnd) {
        QTest::keyClick(target, Qt::Key_End);
    }
    QWidget* now = QApplication::focusWidget();
    EXPECT_TRUE(holdsFocus(box)) << "the click into " << name << " left the focus on "
                                 << (now ? now->metaObject()->className() : "nothing");
    return holdsFocus(box);
}

// The keys of `text`, one at a time, each where the focus is at that moment (`box` when nothing
// holds it). `pauseMs` is the time between two keys.
inline void typeKeys(QWidget* box, const QString& text, int pauseMs)
{
    for (const QChar c : text) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : box;
        // Printable ASCII by its own key; a line end by Return; anything else, as a keyboard
        // layout or an input method hands it over, as the text of a key the program does not know.
        if (c == QChar('\n')) {
            QTest::keyClick(target, Qt::Key_Return);
        } else if (c.unicode() >= 0x20 && c.unicode() < 0x7f) {
            QTest::keyClick(target, char(c.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::KeyAction::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        QTest::qWait(pauseMs);
    }
}

// Clicks into `box` (clickToType) and types `text` key by key; each key goes where the focus is
// at that moment. `pauseMs` is the time between two keys. False, with nothing typed, when the
// box cannot be clicked.
inline bool type(QWidget* box, const QString& text, int pauseMs = 5)
{
    if (!clickToType(box)) {
        return false;
    }
    QTest::qWait(pauseMs);
    typeKeys(box, text, pauseMs);
    return true;
}

// Clicks into `box`, selects what it holds (as a user's Ctrl+A) and types over it; with nothing
// to type, rubs the selection out with Backspace, so that the box is left empty. False, with
// nothing typed, when the box cannot be clicked.
inline bool retype(QWidget* box, const QString& text, int pauseMs = 5)
{
    if (!clickToType(box)) {
        return false;
    }
    QTest::keyClick(
        QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_A, Qt::ControlModifier);
    QTest::qWait(pauseMs);
    typeKeys(box, text, pauseMs);
    if (text.isEmpty()) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Backspace);
        QTest::qWait(pauseMs);
    }
    return true;
}

// Picks entry `index` of a drop-down list as a person does: a click opens the list (on its arrow
// for a box that takes typing as well, where a click on the text only places the caret), and once
// it is up (a click that comes sooner is taken for the opening one's release) a click on what
// shows of the entry chooses it and closes the list (a narrow box's list can be no wider than the
// box, its entries reaching past it). False when the list did not open or the entry is not there.
inline bool pick(QComboBox* box, int index)
{
    if (QWidget* top = box->window()) {
        QApplication::setActiveWindow(top);
    }
    QPoint opener = box->rect().center();
    if (box->isEditable()) {
        QStyleOptionComboBox opt;
        opt.initFrom(box);
        opt.editable = true;
        opener =
            box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, box).center();
    }
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, opener);
    QAbstractItemView* list = box->view();
    if (!QTest::qWaitFor([list] { return list->isVisible(); }, 2000) || index < 0 || index >= box->count()) {
        return false;
    }
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QModelIndex entry = box->model()->index(index, box->modelColumn(), box->rootModelIndex());
    list->scrollTo(entry);
    const QRect seen = list->visualRect(entry).intersected(list->viewport()->rect());
    if (seen.isEmpty()) {
        return false;
    }
    QTest::mouseMove(list->viewport(), seen.center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, seen.center());
    return QTest::qWaitFor([list] { return !list->isVisible(); }, 2000) && box->currentIndex() == index;
}

// Picks the entry of a drop-down list that carries `data` (a list by its id, say), as pick() does.
// False when no entry carries it or the pick fails.
inline bool pickData(QComboBox* box, const QVariant& data)
{
    const int index = box->findData(data);
    return index >= 0 && pick(box, index);
}

// Chooses `item` in `menu`, which a click has opened or is opening, as a person does: once the
// menu is up, a click on the item, shown and not greyed out; the menu closes. False otherwise.
inline bool choose(QMenu* menu, QAction* item)
{
    if (!menu || !item || !QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000)) {
        return false;
    }
    EXPECT_TRUE(item->isVisible()) << item->objectName().toStdString() << " is hidden";
    EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString() << " is greyed out";
    if (!item->isVisible() || !item->isEnabled()) {
        return false;
    }
    const QPoint at = menu->actionGeometry(item).center();
    QTest::mouseMove(menu, at);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
    return QTest::qWaitFor([menu] { return !menu->isVisible(); }, 2000);
}

// Clicks the `which` button of a window's button box, as a person does: only a button that is
// shown and not greyed out. False when the window has none such.
inline bool clickButton(QWidget& window, QDialogButtonBox::StandardButton which)
{
    for (QDialogButtonBox* box : window.findChildren<QDialogButtonBox*>()) {
        if (QPushButton* b = box->button(which); b && b->isVisible() && b->isEnabled()) {
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

// Clicks `button` with the mouse where a person aims: a check box or a radio button on its box or
// circle (a click on the empty width beside its text does nothing), any other at its middle.
// Only a button that is shown and not greyed out; false, and a failed check, otherwise.
inline bool click(QAbstractButton* button)
{
    EXPECT_TRUE(button->isVisible()) << button->objectName().toStdString() << " is hidden";
    EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString() << " is greyed out";
    if (!button->isVisible() || !button->isEnabled()) {
        return false;
    }
    QPoint at = button->rect().center();
    const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
    if (radio || qobject_cast<QCheckBox*>(button)) {
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        at = button->style()
                 ->subElementRect(
                     radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &opt, button)
                 .center();
    }
    if (QWidget* top = button->window()) {
        QApplication::setActiveWindow(top);
    }
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
    return true;
}

// Clicks the row `entry` of a list or table, scrolled into sight first. False when the view is
// hidden or the entry is not there.
inline bool clickRow(QAbstractItemView* view, const QModelIndex& entry)
{
    EXPECT_TRUE(view->isVisible()) << view->objectName().toStdString() << " is hidden";
    if (!view->isVisible() || !entry.isValid()) {
        return false;
    }
    view->scrollTo(entry);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(entry).center());
    return true;
}

// Clicks the check box of the item `entry` of a list or table where the view draws it, scrolled
// into sight first. False when the view is hidden or the entry is not there.
inline bool clickCheck(QAbstractItemView* view, const QModelIndex& entry)
{
    EXPECT_TRUE(view->isVisible()) << view->objectName().toStdString() << " is hidden";
    if (!view->isVisible() || !entry.isValid()) {
        return false;
    }
    view->scrollTo(entry);
    QStyleOptionViewItem opt;
    opt.initFrom(view->viewport());
    opt.rect = view->visualRect(entry);
    opt.features = QStyleOptionViewItem::HasCheckIndicator;
    opt.checkState = entry.data(Qt::CheckStateRole).value<Qt::CheckState>();
    opt.text = entry.data(Qt::DisplayRole).toString();
    if (!opt.text.isEmpty()) {
        opt.features |= QStyleOptionViewItem::HasDisplay;
    }
    opt.font = view->font();
    opt.fontMetrics = QFontMetrics(opt.font);
    opt.widget = view;
    const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, view);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    return true;
}

// Clicks the caption of the column `logicalColumn` of a table, the table scrolled sideways first
// when the caption is not wholly in sight. False when the captions are hidden or the column is
// hidden or not there.
inline bool clickCaption(QTableView* view, int logicalColumn)
{
    QHeaderView* header = view->horizontalHeader();
    EXPECT_TRUE(header->isVisible()) << view->objectName().toStdString() << "'s captions are hidden";
    EXPECT_TRUE(logicalColumn >= 0 && logicalColumn < header->count()) << "no column " << logicalColumn;
    if (!header->isVisible() || logicalColumn < 0 || logicalColumn >= header->count()) {
        return false;
    }
    EXPECT_FALSE(header->isSectionHidden(logicalColumn)) << "column " << logicalColumn << " is hidden";
    if (header->isSectionHidden(logicalColumn)) {
        return false;
    }
    const int left = header->sectionViewportPosition(logicalColumn);
    if ((left < 0 || left + header->sectionSize(logicalColumn) > header->viewport()->width())
        && view->model()->rowCount(view->rootIndex()) > 0) {
        const int top = qMax(0, view->rowAt(0));
        view->scrollTo(view->model()->index(top, logicalColumn, view->rootIndex()));
    }
    const int x = header->sectionViewportPosition(logicalColumn) + header->sectionSize(logicalColumn) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
    return true;
}

}  // namespace Typing
