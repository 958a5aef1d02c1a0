#pragma once

// The mailing-code wizard: which mailing the tracked links of the message will carry. It logs
// into the tracking account, then registers a new mailing under a title the user types (the code
// is drawn here) or lets the user pick one of the account's mailings; a message that carries
// tracking already is first offered its removal.
//
// Result: Tag() is "" (cancelled), "###DEL###" (remove the tracking), a mailing code, or a
// mailing code followed by "*" (the link texts are rewritten as well).
//
// One request at a time: Next and OK are held off while an answer is awaited.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class frmInsertTracking : public QDialog
{
    Q_OBJECT
public:
    // `existingCode`: the mailing code the message carries ("" when it carries none).
    explicit frmInsertTracking(const QString& existingCode, QWidget* parent = nullptr);

    // Shows the wizard modally (through the dialog service); its Tag.
    static QString ask(const QString& existingCode, QWidget* parent);

    QString Tag() const { return m_tag; }
    int CurrentStep() const { return m_step; }

    // A title the service accepts: 4 to 255 characters (after the blanks at the ends are gone),
    // each an ASCII letter, a digit or a blank.
    static bool ValidateMailingTitle(const QString& Testo);
    // A new code: 10 characters from A-Z and 0-9, drawn from the system's random source.
    static QString NewMailingCode();

    void PrepareForm();
    void cmdAvanti_Click();
    void cmdOK_Click();
    void cmdAnnulla_Click();
    void optOperation_Click(int Index);

    QWidget* picWarning() const { return m_warning; }
    QWidget* picStep(int i) const { return m_steps.at(size_t(i)); }
    QCheckBox* chkNoShow() const { return m_noShow; }
    QRadioButton* optOperation(int i) const { return m_operation[i]; }
    QLineEdit* txtUsername() const { return m_user; }
    QLineEdit* txtPassword() const { return m_password; }
    QCheckBox* chkSaveSettings() const { return m_save; }
    QRadioButton* optMailingType(int i) const { return m_type[i]; }
    QCheckBox* chkUpdateText() const { return m_updateText; }
    QLineEdit* txtMailingTitle() const { return m_title; }
    QListWidget* lstMailingCodes() const { return m_list; }
    QPushButton* cmdAvanti() const { return m_next; }
    QPushButton* cmdOK() const { return m_ok; }
    QPushButton* cmdAnnulla() const { return m_cancel; }
    QStringList MailingCodes() const { return m_codes; }

    static constexpr int TitleRefusedBox = 65455;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool VerifyLogin();
    bool GetMailingCodesFromServer();
    QString CreateNewMailing();
    void ProcessRavenmarkError(const QString& Response);
    void showStep(int step);
    void applyLoginRule();
    void showOk(bool on);
    void dismissWarning();
    void setBusy(bool busy);

    QString m_existingCode;
    int m_step = 0;
    QString m_tag;
    bool m_busy = false;
    QStringList m_codes;
    QStringList m_titles;

    QWidget* m_warning = nullptr;
    QCheckBox* m_noShow = nullptr;
    std::vector<QWidget*> m_steps;
    QRadioButton* m_operation[2] = {};
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_save = nullptr;
    QRadioButton* m_type[2] = {};
    QCheckBox* m_updateText = nullptr;
    QLineEdit* m_title = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
