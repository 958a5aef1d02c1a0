#pragma once

// Typing as a person types: one key at a time into whatever has the focus, with the event loop
// turning between keys, so that queued calls, focus moves and timers a key sets off run before
// the next key comes, as they do in front of a person.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace Typing {

// Focuses `box` (as a click into it would) and types `text` key by key; each key goes where the
// focus is at that moment. `pauseMs` is the time between two keys.
inline void type(QWidget* box, const QString& text, int pauseMs = 5)
{
    // A person types only into a box they can see and that takes input.
    EXPECT_TRUE(box->isEnabled()) << box->objectName().toStdString() << " is greyed out";
    EXPECT_TRUE(box->isVisible() || !box->window()->isVisible()) << box->objectName().toStdString() << " is hidden";
    if (QWidget* top = box->window()) {
        QApplication::setActiveWindow(top);
    }
    box->setFocus(Qt::MouseFocusReason);
    QTest::qWait(pauseMs);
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

// Selects what the box holds (as a user's Ctrl+A) and types over it; with nothing to type, rubs
// the selection out with Backspace, so that the box is left empty.
inline void retype(QWidget* box, const QString& text, int pauseMs = 5)
{
    if (QWidget* top = box->window()) {
        QApplication::setActiveWindow(top);
    }
    box->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::qWait(pauseMs);
    type(box, text, pauseMs);
    if (text.isEmpty()) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Backspace);
        QTest::qWait(pauseMs);
    }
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
        opener = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, box).center();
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
                 ->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &opt, button)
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
