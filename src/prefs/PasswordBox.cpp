#include "PasswordBox.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "ErrorTrap.h"

namespace PasswordRules {

bool isAllowed(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

QString normalise(const QString& typed)
{
    return typed.trimmed().toLower();
}

}  // namespace PasswordRules

QValidator::State PasswordValidator::validate(QString& input, int& /*pos*/) const
{
    for (QChar c : input) {
        if (!PasswordRules::isAllowed(c)) {
            return Invalid;
        }
    }
    return Acceptable;
}

PasswordBox::PasswordBox(QWidget* parent)
    : QLineEdit(parent)
{
    setEchoMode(QLineEdit::Password);
    setValidator(new PasswordValidator(this));
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    // No prediction or composition: what is typed is what the key filter saw.
    setInputMethodHints(
        Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void PasswordBox::keyPressEvent(QKeyEvent* event)
{
    // The entry names no parameter: the key is a character of the password.
    VBW_PROC("PasswordBox", "KeyPress");
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    const bool editing = key == Qt::Key_Backspace || key == Qt::Key_Left || key == Qt::Key_Right
        || key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_Delete;
    if (editing && mods == Qt::NoModifier) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape || key == Qt::Key_Return
        || key == Qt::Key_Enter) {
        // Not a character of the box: the dialog and the focus chain handle them.
        event->ignore();
        return;
    }
    const QString text = event->text();
    if (mods == Qt::NoModifier && text.size() == 1 && PasswordRules::isAllowed(text[0])) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Blanks, punctuation, accented letters and every shortcut (copy, cut, paste, undo) are
    // dropped; function keys go on to the page.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        event->ignore();
        return;
    }
    event->accept();
}

void PasswordBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void PasswordBox::mouseReleaseEvent(QMouseEvent* event)
{
    // The X11 selection would be pasted by a middle click.
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void PasswordBox::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
}

void PasswordBox::dropEvent(QDropEvent* event)
{
    event->ignore();
}

void PasswordBox::dragEnterEvent(QDragEnterEvent* event)
{
    event->ignore();
}

void PasswordBox::inputMethodEvent(QInputMethodEvent* event)
{
    event->ignore();
}
