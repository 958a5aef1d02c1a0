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

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "ContactCsvReader.h"
#include "ImportWizardFrame.h"

// The frame's header declares the other controls and vdb::Database.
class QComboBox;
class QRadioButton;

class frmImporta : public ImportWizardFrame
{
    Q_OBJECT

public:
    // Form_Initialize and Form_Load. `db`: the list database (not owned); nullptr: the wizard
    // opens its own connection to the data folder's list.db.
    explicit frmImporta(QWidget* parent = nullptr, vdb::Database* db = nullptr);
    // Form_Unload: deletes the temporary import file and clears ImportWizardOpen.
    ~frmImporta() override;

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
    QString GetControlString() const override;
    void SetControlString(const QString& ControlString, int iPart);
    // At the mapping step the snapshot's mapping is applied.
    void UpdateSnaps() override;

    // The mapping pattern of the lists as they stand ("name=1;email=2").
    QString mappingPattern() const;
    QChar selectedSeparator() const;
    const ContactCsvReader& reader() const { return m_reader; }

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
    QWidget* picExtra[3] = {};
    std::vector<QComboBox*> cboCampo;
    std::vector<QLabel*> lblCampo;
    QPushButton* cmdIndietro = nullptr;

public Q_SLOTS:
    void cmdPathOrigine_Click();
    void cmdDownload_Click();
    void cmdAvanti_Click();
    void cmdIndietro_Click();
    void txtPathOrigine_Change();
    void txtURL_Change();
    void optFormato_Click(int Index);
    void cboCampo_Click(int Index);

protected:
    void snapshotLoaded() override;

private:
    // Widens the mapping columns to the field names once the texts are in.
    void fitMappingColumns();
    // A path typed into the box is taken when the user goes on with Next: it is analysed then as
    // a browsed one is at once (the separator guessed, unless one was picked by hand since the
    // typing, the file split, its messages shown). True when Next may go on.
    bool takeTypedPath();
    void analysePath(bool guessSeparator);
    void showWorkFile(const QString& path);
    void runImport();
    ContactCsvReader m_reader;
    std::unique_ptr<QTemporaryDir> m_workDir;
    QString m_openerWorkFile;
    bool m_separatorPicked = false;  // by hand, since the path was last typed
};
