#pragma once

// The start-up password prompt: a small modal dialog, with a title bar and no buttons on it, in which the
// user types the program password. It knows nothing of the database: its Tag is the typed password trimmed
// and in lower case after OK, an empty text after Cancel.

#include <QDialog>

class PasswordBox;
class QPushButton;

class frmPwd : public QDialog
{
    Q_OBJECT

public:
    explicit frmPwd(QWidget* parent = nullptr);

    QString Tag() const { return m_tag; }

    void cmdOK_Click();
    void cmdAnnulla_Click();

    PasswordBox* txtPwd() const { return m_txtPwd; }
    QPushButton* cmdOK() const { return m_cmdOK; }
    QPushButton* cmdAnnulla() const { return m_cmdAnnulla; }

    // The prompt as the start-up shows it: a fresh dialog, shown modally through the dialog
    // service; answers its Tag.
    static QString ask();

protected:
    void paintEvent(QPaintEvent* event) override;
    void reject() override;

private:
    PasswordBox* m_txtPwd = nullptr;
    QPushButton* m_cmdOK = nullptr;
    QPushButton* m_cmdAnnulla = nullptr;
    QString m_tag;
};
