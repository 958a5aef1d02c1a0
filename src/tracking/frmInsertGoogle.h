#pragma once

// The analytics tagging dialog: looks at the message being composed and lets the user either tag
// its links with campaign values (replacing any tags there) or remove the tags. It changes nothing
// in the message: its decision is Tag() with the three values txtGoogle(4) (term), txtGoogle(5)
// (content) and txtGoogle(6) (campaign name), as typed:
//   ""           Cancel, the close box, or OK on the conflict panel: leave the message unchanged
//   "###DEL###"  remove every campaign tag and add none
//   "###ADD###"  remove every campaign tag, then tag every link with the three values
// A message that carries tracking links opens on the conflict panel: its links lead through the
// tracking script and are not tagged.

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

class frmInsertGoogle : public QDialog
{
    Q_OBJECT
public:
    // `document` reads the composer's message; it is called once, while the dialog opens.
    explicit frmInsertGoogle(const std::function<QString()>& document, QWidget* parent = nullptr);

    QString Tag() const { return m_tag; }
    int CurrentStep() const { return m_currentStep; }

    void PrepareForm();
    void EnableOK();
    void optOperation_Click(int Index);
    void cmdAvanti_Click();
    void cmdOK_Click();
    void cmdAnnulla_Click();
    void lblSito_Click();
    void cmdRavenmark_Click();

    // The analytics account page the header button opens.
    static QString accountPageAddress();

    QLineEdit* txtGoogle(int index) const;
    QRadioButton* optOperation(int index) const { return m_optOperation[index == 0 ? 0 : 1]; }
    QCheckBox* chkNoShow() const { return m_chkNoShow; }
    QPushButton* cmdAvanti() const { return m_cmdAvanti; }
    QPushButton* cmdOK() const { return m_cmdOK; }
    QPushButton* cmdAnnulla() const { return m_cmdAnnulla; }
    QPushButton* cmdRavenmark() const { return m_cmdRavenmark; }
    QWidget* picWarning() const { return m_picWarning; }
    QWidget* picRavenmark() const { return m_picRavenmark; }
    QWidget* picStep(int index) const { return index == 0 ? m_picStep0 : m_picStep4; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    // Fits the labels of the campaign step to their texts once the texts are in.
    void fitToTexts();
    void dismissWarning();
    // Shows OK or Cancel in the place they share: Cancel in front while the warning is up.
    void updatePlace();
    void setOk(bool shown, bool enabled);

    std::function<QString()> m_document;
    QPushButton* m_cmdRavenmark = nullptr;
    QWidget* m_picWarning = nullptr;
    QWidget* m_picRavenmark = nullptr;
    QWidget* m_picStep0 = nullptr;
    QWidget* m_picStep4 = nullptr;
    QLabel* m_lblCampaignNote = nullptr;  // the campaign's explanation
    QList<QLabel*> m_lblValueNames;  // the names of the three campaign values
    QLabel* m_lblWarning[4] = {nullptr, nullptr, nullptr, nullptr};
    QCheckBox* m_chkNoShow = nullptr;
    QRadioButton* m_optOperation[2] = {nullptr, nullptr};
    QLabel* m_lblSito = nullptr;
    QLineEdit* m_txtGoogle[3] = {nullptr, nullptr, nullptr};  // indexes 4, 5, 6
    QPushButton* m_cmdAvanti = nullptr;
    QPushButton* m_cmdOK = nullptr;
    QPushButton* m_cmdAnnulla = nullptr;
    bool m_okShown = false;
    bool m_cancelShown = true;
    int m_currentStep = 0;
    QString m_tag;
};
