#pragma once

// The file import wizard: contacts from a delimited text file, a free text, a web page or the
// clipboard into one list, in three steps (source and format, column mapping, run).
//
// How the import page opens it (see ImportWizards.h for the one call that does all of this):
//   auto* w = new frmImporta(mainWindow, db);       // loads: ImportWizardOpen is true
//   w->setTargetList(listId);
//   w->txtModo->setText(mode);                      // "1" add, "2" remove, "4" unsubscribe
//   w->showWebAddress();                            // web address source
//   w->useClipboardText(text);                      // clipboard source
//   w->setWindowModality(Qt::WindowModal); w->show();  // then wait for finished()
// The window deletes nothing of the opener's; it unloads (ImportWizardOpen false) when it is
// destroyed. Closing it during a run stops the run between two entries; the entries applied
// so far stay.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "ImportRun.h"

#include "ContactCsvReader.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QWidget;

namespace vdb {
class Database;
}

class frmImporta : public QDialog
{
    Q_OBJECT

public:
    // Form_Initialize and Form_Load. `db`: the list database (not owned); nullptr: the wizard
    // opens its own connection to the data folder's list.db.
    explicit frmImporta(QWidget* parent = nullptr, vdb::Database* db = nullptr);
    // Form_Unload: deletes the temporary import file and clears ImportWizardOpen.
    ~frmImporta() override;

    // The list the contacts go to (the import page's current list).
    void setTargetList(int listId) { m_listId = listId; }
    int targetList() const { return m_listId; }

    // The opener's preparation of the web address source: the address controls in place of the
    // file path controls.
    void showWebAddress();
    // The opener's preparation of the clipboard source: the text is written to the temporary
    // import file, which becomes the path; free text is chosen and the path controls hidden.
    // False when the file cannot be written (the user has been told).
    bool useClipboardText(const QString& text);
    // The same for a work file the opener has written already; the wizard deletes it when it
    // unloads.
    void useWorkFile(const QString& path);
    // The temporary import file, "tmp.txt" in the wizard's private work folder (mode 0700).
    QString workFilePath();
    // The download time-out in seconds of the selected cboTimeout item.
    int downloadTimeout() const;

    void AggiornaNomiCampiImp();
    void TryLoadingCsv();
    QString GetControlString() const;
    void SetControlString(const QString& ControlString, int iPart);
    void UpdateSnaps();

    // The step shown (0 source, 1 mapping, 2 run).
    int currentStep() const;
    // The mapping pattern of the lists as they stand ("name=1;email=2").
    QString mappingPattern() const;
    QChar selectedSeparator() const;
    ContactImport::ImportRun* run() const { return m_run; }
    bool runDone() const { return m_runDone; }
    qint64 lastResult() const { return m_lastResult; }
    const ContactCsvReader& reader() const { return m_reader; }

    QLabel* Label1 = nullptr;
    QLabel* lblDescrizione[3] = {};
    QWidget* picStep[3] = {};
    QLabel* lblPath = nullptr;
    QLineEdit* txtPathOrigine = nullptr;
    QPushButton* cmdPathOrigine = nullptr;
    QLabel* lblURL = nullptr;
    QLineEdit* txtURL = nullptr;
    QPushButton* cmdDownload = nullptr;
    QLabel* lblTimeout = nullptr;
    QComboBox* cboTimeout = nullptr;
    QLabel* Label19 = nullptr;
    QRadioButton* optFormato[2] = {};
    QLabel* Label4 = nullptr;
    QComboBox* cboSeparatore = nullptr;
    QCheckBox* chkIntestazioni = nullptr;
    QCheckBox* chkDuplicati = nullptr;
    QCheckBox* chkAbilita = nullptr;
    QWidget* picExtra[3] = {};
    std::vector<QComboBox*> cboCampo;
    std::vector<QLabel*> lblCampo;
    QProgressBar* ProgressBar = nullptr;
    QLabel* lblProgress = nullptr;
    QLabel* lblImported = nullptr;
    QLabel* lblError = nullptr;
    QPushButton* cmdAnnulla = nullptr;
    QPushButton* cmdIndietro = nullptr;
    QPushButton* cmdAvanti = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdLoadSnap = nullptr;
    QPushButton* cmdTakeSnap = nullptr;
    QLineEdit* txtModo = nullptr;
    QLineEdit* txtControlString = nullptr;

public Q_SLOTS:
    void cmdPathOrigine_Click();
    void cmdDownload_Click();
    void cmdAvanti_Click();
    void cmdIndietro_Click();
    void cmdAnnulla_Click();
    void cmdOK_Click();
    void cmdTakeSnap_Click();
    void cmdLoadSnap_Click();
    void txtPathOrigine_Change();
    void txtURL_Change();
    void optFormato_Click(int Index);
    void cboCampo_Click(int Index);
    void Form_Activate();

Q_SIGNALS:
    // The run ended (its result: the change count or a negative code).
    void runFinished(qint64 result);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int r) override;

private:
    // Widens the mapping columns to the field names once the texts are in.
    void fitMappingColumns();
    void showWorkFile(const QString& path);
    void runImport();
    void onRunFinished(qint64 result);
    void showProgress(qint64 position, qint64 total, qint64 count);
    vdb::Database* database();

    vdb::Database* m_db = nullptr;
    std::unique_ptr<vdb::Database> m_ownDb;
    int m_listId = 0;
    ContactCsvReader m_reader;
    std::unique_ptr<QTemporaryDir> m_workDir;
    QPointer<ContactImport::ImportRun> m_run;
    bool m_runDone = false;
    bool m_skipFirstProgress = false;
    qint64 m_lastResult = 0;
    QString m_errorCaption;
    QString m_openerWorkFile;
};
