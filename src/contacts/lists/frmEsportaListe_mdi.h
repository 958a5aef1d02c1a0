#pragma once

// The export page: the user picks a list (the shared list picker), which of its contacts to
// export (all, subscribed, unsubscribed, enabled) and presses Export; the export wizard opens
// modally on that list with the filter code in its txtModo, and every export gets a new wizard.

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "ContactCsvExport.h"
#include "PageProtocol.h"

class ListPickerPanel;
class QLabel;
class QPushButton;
class QRadioButton;
class frmEsporta;

namespace vdb {
class Database;
}

class frmEsportaListe_mdi : public QWidget, public IListPage
{
    Q_OBJECT
public:
    // Registers the page's factory with the shell's page registry (before the main window loads).
    static void registerPage();

    // Form_Load. The page reads list.db through `db` when given (not owned), else through a
    // connection of its own on <ServerPath>/data/list.db.
    explicit frmEsportaListe_mdi(QWidget* parent = nullptr, vdb::Database* db = nullptr);
    // Form_Unload: remembers the chosen list.
    ~frmEsportaListe_mdi() override;

    // ---- page protocol
    void RefreshDb() override;
    void Redraw() override;
    void PageActivated() override;
    QComboBox* cboList() override;
    ListDataSource* DataList() override;
    void Popola_cboList() override;
    void cboList_Click() override;
    Q_INVOKABLE void AggiornaDettaglioLista();

    // ---- the page's commands
    void cmdEsporta_Click();
    void Form_Resize();

    // The filter of the chosen option, and its code for the wizard ("1", "2", "4" or "8").
    ContactCsv::Filter chosenFilter() const;
    // The list whose contacts the page holds (0: none).
    int contactListId() const { return m_contactListId; }

    ListPickerPanel* picker() const { return m_picker; }
    QRadioButton* optEsporta(int i) const { return m_optEsporta[size_t(i)]; }
    QPushButton* cmdEsporta() const { return m_cmdEsporta; }
    vdb::Database* database() const { return m_db; }

Q_SIGNALS:
    void detailsWritten(const QString& t1, const QString& t2);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void DataList_Reposition(int listID);

    std::unique_ptr<vdb::Database> m_ownDb;
    vdb::Database* m_db = nullptr;
    QWidget* m_imgBack = nullptr;
    ListPickerPanel* m_picker = nullptr;
    QWidget* m_picture2 = nullptr;
    std::vector<QRadioButton*> m_optEsporta;
    QPushButton* m_cmdEsporta = nullptr;
    int m_contactListId = 0;
};
