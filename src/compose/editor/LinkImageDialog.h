#pragma once

// The small dialog that asks for the address of a link or of a picture (the browser engine has
// no dialog of its own for these commands).

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

class LinkImageDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Kind { Link, Image };

    explicit LinkImageDialog(Kind kind, QWidget* parent = nullptr);

    void setAddress(const QString& address);
    // The address typed, blanks around it removed.
    QString address() const;

    // True when the address may be put into the document: not empty, no line break, and not a
    // script address (a message must not carry "javascript:" links).
    static bool isAcceptable(const QString& address);

private:
    void updateOk();

    QLabel* m_label;
    QLineEdit* m_address;
    QDialogButtonBox* m_buttons;
};
