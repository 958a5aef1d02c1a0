#pragma once

// The address-book import wizard: the cards of the user's address book (a vCard file) into one
// list, with a mapping of the address-book fields to the contact fields. Two steps: the mapping
// with the options and the file, then the run.
//
// Opened like the file wizard (see ImportWizards.h): new frmImportaOutlook(owner, db),
// setTargetList(listId), txtModo->setText(mode), window-modal show, wait for finished().

#include <QString>

#include <array>
#include <vector>

#include "ImportWizardFrame.h"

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

class frmImportaOutlook : public ImportWizardFrame
{
    Q_OBJECT

public:
    explicit frmImportaOutlook(QWidget* parent = nullptr, vdb::Database* db = nullptr);
    ~frmImportaOutlook() override;

    // The address-book file (remembered as Main\AddressBookFile).
    void setAddressBookFile(const QString& path);

    void AggiornaNomiCampiImp();
    void CampiOutlook();
    // 1 when the address-book file can be read, 0 otherwise (the reason in checkError()).
    int CheckNktWab();
    QString checkError() const { return m_checkError; }
    QString GetControlString() const override;
    void SetControlString(const QString& ControlString, int iPart);
    std::array<int, 15> mappingItemData() const;

    QLabel* lblPath = nullptr;
    QLineEdit* txtPathOrigine = nullptr;
    QPushButton* cmdPathOrigine = nullptr;
    std::vector<QComboBox*> cboCampo;
    std::vector<QLabel*> lblCampo;
    QPlainTextEdit* txtNktWabError = nullptr;

public Q_SLOTS:
    void cboCampo_Click(int Index);
    void cmdAvanti_Click();
    void cmdPathOrigine_Click();

protected:
    void snapshotLoaded() override;

private:
    QString m_checkError;
};
