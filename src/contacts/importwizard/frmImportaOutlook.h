#pragma once

// The address-book import wizard: the cards of the user's address book (a vCard file) into one
// list, with a mapping of the address-book fields to the contact fields. Two steps: the mapping
// with the options and the file, then the run.
//
// Opened like the file wizard (see ImportWizards.h): new frmImportaOutlook(owner, db),
// setTargetList(listId), txtModo->setText(mode), window-modal show, wait for finished().

#include <QDialog>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>
#include <vector>

#include "ImportRun.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace vdb {
class Database;
}

class frmImportaOutlook : public QDialog
{
    Q_OBJECT

public:
    explicit frmImportaOutlook(QWidget* parent = nullptr, vdb::Database* db = nullptr);
    ~frmImportaOutlook() override;

    void setTargetList(int listId) { m_listId = listId; }
    // The address-book file (remembered as Main\AddressBookFile).
    void setAddressBookFile(const QString& path);

    void AggiornaNomiCampiImp();
    void CampiOutlook();
    // 1 when the address-book file can be read, 0 otherwise (the reason in checkError()).
    int CheckNktWab();
    QString checkError() const { return m_checkError; }
    QString GetControlString() const;
    void SetControlString(const QString& ControlString, int iPart);
    void UpdateSnaps();
    std::array<int, 15> mappingItemData() const;

    int currentStep() const;
    bool runDone() const { return m_runDone; }
    qint64 lastResult() const { return m_lastResult; }
    ContactImport::ImportRun* run() const { return m_run; }

    QLabel* Label1 = nullptr;
    QLabel* lblDescrizione[3] = {};
    QWidget* picStep[3] = {};
    QLabel* lblPath = nullptr;
    QLineEdit* txtPathOrigine = nullptr;
    QPushButton* cmdPathOrigine = nullptr;
    std::vector<QComboBox*> cboCampo;
    std::vector<QLabel*> lblCampo;
    QCheckBox* chkDuplicati = nullptr;
    QCheckBox* chkAbilita = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* lblProgress = nullptr;
    QLabel* lblImported = nullptr;
    QLabel* lblError = nullptr;
    QPlainTextEdit* txtNktWabError = nullptr;
    QPushButton* cmdAvanti = nullptr;
    QPushButton* cmdAnnulla = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdLoadSnap = nullptr;
    QPushButton* cmdTakeSnap = nullptr;
    QLineEdit* txtModo = nullptr;
    QLineEdit* txtControlString = nullptr;

public Q_SLOTS:
    void cboCampo_Click(int Index);
    void cmdAvanti_Click();
    void cmdAnnulla_Click();
    void cmdOK_Click();
    void cmdPathOrigine_Click();
    void cmdTakeSnap_Click();
    void cmdLoadSnap_Click();
    void Form_Activate();

Q_SIGNALS:
    void runFinished(qint64 result);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int r) override;

private:
    void onRunFinished(qint64 result);
    void endRun(qint64 result);
    vdb::Database* database();

    vdb::Database* m_db = nullptr;
    std::unique_ptr<vdb::Database> m_ownDb;
    int m_listId = 0;
    QPointer<ContactImport::ImportRun> m_run;
    bool m_runDone = false;
    qint64 m_lastResult = 0;
    QString m_errorCaption;
    QString m_checkError;
};
