#pragma once

// The own tracking script dialog: the address of the user's tracking script, entered, checked,
// tested against the script itself and stored as Ravenmark\TollimarUrl.
//
// Result: Tag() is "OK" once a valid address was stored (the dialog is then hidden); "" when
// cancelled or closed. Delete empties the stored address at once.

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

class frmInsertTollimar : public QDialog
{
    Q_OBJECT
public:
    explicit frmInsertTollimar(QWidget* parent = nullptr);

    // Shows the dialog modally (through the dialog service); its Tag.
    static QString ask(QWidget* parent);

    QString Tag() const { return m_tag; }

    // The first rule the address breaks, "" when it is valid. `extension`: the script's extension
    // besides php ("" for php only).
    static QString validationMessage(const QString& text, const QString& extension);
    // The address as it is stored: blanks at the ends removed, "http://" put in front of an
    // address without a scheme, the scheme in lower case.
    static QString FixURL(const QString& text);

    QPlainTextEdit* txtTollimar() const { return m_text; }
    QPushButton* cmdOK() const { return m_ok; }
    QPushButton* cmdAnnulla() const { return m_cancel; }
    QPushButton* cmdCheck() const { return m_check; }
    QPushButton* cmdDelete() const { return m_delete; }

    void cmdOK_Click();
    void cmdAnnulla_Click();
    void cmdCheck_Click();
    void cmdDelete_Click();
    void cmdTollimarDocs_Click();

    static constexpr int InvalidUrlBox = 65453;
    static constexpr int TestResultBox = 65454;

private:
    void PrepareForm();
    bool ValidateURL(const QString& text);
    void txtTollimar_Change();

    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_check = nullptr;
    QPushButton* m_delete = nullptr;
    QString m_tag;
    bool m_testing = false;
};
