#pragma once

// The masked box of the program password, shared by the security page and the start-up prompt.
// It admits only the letters a to z and A to Z and the digits 0 to 9, typed one by one: every
// other key is dropped, and nothing can be pasted or dropped into it (a validator refuses any
// text outside the alphabet, whichever way it came). The typed characters never reach the trace.

#include <QLineEdit>
#include <QValidator>

namespace PasswordRules {

// Letters a-z, A-Z and digits 0-9.
bool isAllowed(QChar c);
// Trimmed of blanks at both ends, then in lower case.
QString normalise(const QString& typed);

}  // namespace PasswordRules

class PasswordValidator : public QValidator
{
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

class PasswordBox : public QLineEdit
{
    Q_OBJECT
public:
    explicit PasswordBox(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
};
