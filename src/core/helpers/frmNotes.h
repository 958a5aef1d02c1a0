#pragma once

// The notes of one contact, edited in a small modal window. The caller fills Text1 and lblEmail,
// shows the window modally, reads Text1 afterwards and drops the window. Save and Esc keep the
// edits, Delete empties the text, the close box brings back the text the window showed with.

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class frmNotes : public QDialog
{
    Q_OBJECT

public:
    explicit frmNotes(QWidget* parent = nullptr);

    QPlainTextEdit* Text1 = nullptr;
    QLabel* lblEmail = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdDelete = nullptr;

    // The text the window showed with (taken when it is shown).
    QString restoreText() const { return m_restore; }

    // Convenience for callers: shows the window for `email` and `notes` and returns the text the
    // user left.
    static QString editNotes(QWidget* parent, const QString& email, const QString& notes);

public Q_SLOTS:
    void cmdSave_Click();
    void cmdDelete_Click();
    // Esc: keeps the edits like Save.
    void cmdOK_Click();
    // QDialog routes both Esc and the close box here; Esc is taken earlier in keyPressEvent, so
    // what arrives is the close box (or a close ordered by code).
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Form_Activate();
    void Form_QueryUnload();

    QString m_restore;
};
