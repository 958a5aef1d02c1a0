#pragma once

// The export page: the user picks a list (the shared list picker), which of its contacts to
// export (all, subscribed, unsubscribed, enabled) and presses Export; the export wizard opens
// modally on that list with the filter code in its txtModo, and every export gets a new wizard.

#include <functional>
#include <memory>
#include <vector>

#include "ContactCsvExport.h"
#include "PickerPage.h"

class QLabel;
class QPushButton;
class QRadioButton;
class frmEsporta;

class frmEsportaListe_mdi : public PickerPage
{
    Q_OBJECT
public:
    // Registers the page's factory with the shell's page registry (before the main window loads).
    static void registerPage();

    // Form_Load. The page reads list.db through `db` when given (not owned), else through a
    // connection of its own on <ServerPath>/data/list.db.
    explicit frmEsportaListe_mdi(QWidget* parent = nullptr, vdb::Database* db = nullptr);

    // ---- the page's commands
    void cmdEsporta_Click();

    // The filter of the chosen option, and its code for the wizard ("1", "2", "4" or "8").
    ContactCsv::Filter chosenFilter() const;
    // The list whose contacts the page holds (0: none).
    int contactListId() const { return m_contactListId; }

    QRadioButton* optEsporta(int i) const { return m_optEsporta[size_t(i)]; }
    QPushButton* cmdEsporta() const { return m_cmdEsporta; }

protected:
    // The page's contacts are the chosen list's; the wizard reads them by this ID.
    void listChosen(int listId) override { m_contactListId = listId; }

private:
    QWidget* m_picture2 = nullptr;
    std::vector<QRadioButton*> m_optEsporta;
    QPushButton* m_cmdEsporta = nullptr;
    int m_contactListId = 0;
};
