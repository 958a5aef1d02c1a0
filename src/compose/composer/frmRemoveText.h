#pragma once

// The unsubscribe-link text: a small modal dialog that shows the stored text and, on OK, stores
// what the user typed (as typed) in the advanced settings. Its result is Tag(): "OK" after OK,
// empty after Cancel or closing.

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

class frmRemoveText : public QDialog
{
    Q_OBJECT
public:
    explicit frmRemoveText(QWidget* parent = nullptr);

    QString Tag() const { return m_tag; }
    QLineEdit* txtTitle() const { return m_txtTitle; }
    void cmdOK_Click();
    void cmdAnnulla_Click();

    // Shows a fresh dialog modally; true when the user confirmed.
    static bool ask(QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_txtTitle = nullptr;
    QString m_tag;
};
