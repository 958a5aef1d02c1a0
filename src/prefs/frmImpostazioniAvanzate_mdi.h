#pragma once

// The advanced settings page: the window style, the page offers, tips, list synchronisation and
// the interface language, the charset of new messages, the two subject words of subscription
// requests, the bounce formats, start with the desktop, duplicate sending, the plug-ins switched
// on, and the data folder. Every change is stored the moment it is made; there is no save button.
//
// A switch runs its action whenever its state changes, by the user or by the program (the main
// window's start-up ticks five of them and relies on their actions), once and only on a change.
// The controls carry their names and, inside an array, their "index": optStyle 0/1,
// cboCharset 0 (the picker) and 1 (the hidden list of MIME names), txtSubject 0/1, lblEtichetta
// 0/1, imgWarning 0.

#include <QVector>
#include <QWidget>

#include "AdvancedSettings.h"
#include "PageProtocol.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class DelayedStore;

class frmImpostazioniAvanzate_mdi : public QWidget, public IPage, public IAdvancedSettingsPage
{
    Q_OBJECT

public:
    static void registerPage();

    // Form_Load.
    explicit frmImpostazioniAvanzate_mdi(QWidget* parent = nullptr);
    ~frmImpostazioniAvanzate_mdi() override;

    // ---- page protocol
    void RefreshDb() override;
    void tickStartSwitches(const StartSwitches& on) override;
    void Redraw() override;
    // Form_Activate.
    void PageActivated() override;

    // Selects the picker row of MailCharset (the first row of that MIME name).
    void UpdateCodifica();
    void UpdateTips();
    void UpdateSynchroLists();
    void UpdatePlugins();

    // ---- actions
    void cboCharset_Click(int Index);
    void txtSubject_Change(int Index);
    void lstPlugins_ItemCheck(QListWidgetItem* Item);
    void cmdPlugins_Click();
    void cmdTranslate_Click();
    void chkDuplicates_Click();
    void chkAutorun_Click();
    void chkExactMatch_Click();
    void chkShowGoogle_Click();
    void chkShowRavenmark_Click();
    void chkSmallIcons_Click();
    void chkSynchroLIsts_Click();
    void chkTips_Click();
    void optStyle_Click(int Index);
    void cmdBounces_Click();
    void cmdDatabaseFolder_Click();
    void cmdLanguages_Click();
    void Form_Resize();

    // Stores the subject words typed since the last store now (the debounce does it by itself).
    // How a flush comes: at a change or a read, from the retry timer, or as the page goes away.
    enum class Flush { Now, Retry, Closing };
    void flushSubjects(Flush how = Flush::Now);

    // ---- controls
    QCheckBox* chkDuplicates() const { return m_chkDuplicates; }
    QCheckBox* chkAutorun() const { return m_chkAutorun; }
    QCheckBox* chkExactMatch() const { return m_chkExactMatch; }
    QCheckBox* chkShowGoogle() const { return m_chkShowGoogle; }
    QCheckBox* chkShowRavenmark() const { return m_chkShowRavenmark; }
    QCheckBox* chkSmallIcons() const { return m_chkSmallIcons; }
    QCheckBox* chkSynchroLists() const { return m_chkSynchroLists; }
    QCheckBox* chkTips() const { return m_chkTips; }
    QRadioButton* optStyle(int i) const { return m_optStyle[i == 1 ? 1 : 0]; }
    QComboBox* cboCharset(int i) const { return i == 1 ? m_cboMime : m_cboCharset; }
    QLineEdit* txtSubject(int i) const { return m_txtSubject[i == 1 ? 1 : 0]; }
    // The keyword boxes, for the advanced settings' filler.
    AdvancedSettings::KeywordBoxes keywordBoxes() const { return {m_txtSubject[0], m_txtSubject[1]}; }
    QListWidget* lstPlugins() const { return m_lstPlugins; }
    QPushButton* cmdTranslate() const { return m_cmdTranslate; }
    QPushButton* cmdLanguages() const { return m_cmdLanguages; }
    QPushButton* cmdBounces() const { return m_cmdBounces; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();
    bool isFront() const;
    // R1: the duplicates box from Main\ForceDuplicates.
    void refreshDuplicates();
    // R2: the autorun box from the autostart entry.
    void refreshAutorun();
    void setBoxState(QCheckBox* box, int state);

    QWidget* m_imgBack = nullptr;
    QRadioButton* m_optStyle[2] = {nullptr, nullptr};
    QCheckBox* m_chkSmallIcons = nullptr;
    QCheckBox* m_chkShowRavenmark = nullptr;
    QCheckBox* m_chkShowGoogle = nullptr;
    QCheckBox* m_chkTips = nullptr;
    QCheckBox* m_chkSynchroLists = nullptr;
    QPushButton* m_cmdLanguages = nullptr;
    QPushButton* m_cmdTranslate = nullptr;
    QComboBox* m_cboCharset = nullptr;
    QComboBox* m_cboMime = nullptr;
    QLineEdit* m_txtSubject[2] = {nullptr, nullptr};
    QCheckBox* m_chkExactMatch = nullptr;
    QPushButton* m_cmdBounces = nullptr;
    QCheckBox* m_chkAutorun = nullptr;
    QCheckBox* m_chkDuplicates = nullptr;
    QLabel* m_imgWarning = nullptr;
    QLabel* m_lblDuplicates = nullptr;
    QListWidget* m_lstPlugins = nullptr;
    QPushButton* m_cmdPlugins = nullptr;
    QPushButton* m_cmdDatabaseFolder = nullptr;
    DelayedStore* m_subjectTimer = nullptr;
    DelayedStore* m_subjectRetry = nullptr;
    bool m_subjectPending[2] = {false, false};
    bool m_subjectAwaitsRetry[2] = {false, false};  // refused by a lock: written by the retry timer only
    bool m_subjectFailureShown = false;
    int m_charsetRow = -1;  // the picker row last accepted
    bool m_updatingCharset = false;  // UpdateCodifica is selecting the row
    bool m_refreshingAutorun = false;  // R2 is setting the box
    bool m_fillingPlugins = false;
};
