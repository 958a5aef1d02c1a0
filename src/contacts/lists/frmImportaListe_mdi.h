#pragma once

// The import page: the user picks the target list (the shared list picker), the source (a file,
// a web address, the clipboard or an address book) and what the import does (add the contacts,
// remove the matching contacts, mark them unsubscribed), and presses Import. The page opens the
// matching import wizard (ImportLauncher) modeless over the main window, keeps the main window
// disabled until the wizard has finished, and then reports the list's new number of contacts.
// The page never changes a contact itself.

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "ImportLauncher.h"
#include "PickerPage.h"

class QDialog;
class QPushButton;
class QRadioButton;

class frmImportaListe_mdi : public PickerPage
{
    Q_OBJECT
public:
    // Registers the page's factory with the shell's page registry (before the main window loads).
    static void registerPage();

    // Form_Load. The page reads list.db through `db` when given (not owned), else through a
    // connection of its own on <ServerPath>/data/list.db.
    explicit frmImportaListe_mdi(QWidget* parent = nullptr, vdb::Database* db = nullptr);
    // Form_Unload: a wizard still open is let go of, and the main window enabled again.
    ~frmImportaListe_mdi() override;

    // ---- the page's commands
    void cmdImporta_Click();

    // The mode code of the chosen option: "1", "2" or "4".
    QString modeCode() const;
    // The first source option that is on; empty when none is.
    std::optional<ImportLauncher::Source> chosenSource() const;
    // The work file of the clipboard source: "tmp.txt" in the private work folder; empty when no
    // such folder can be had.
    static QString clipboardWorkFile();

    // The wizard while an import runs (nullptr otherwise).
    QDialog* wizard() const { return m_wizard; }
    bool importRunning() const { return m_running; }

    QRadioButton* optFonte(int i) const { return m_optFonte[size_t(i)]; }
    QRadioButton* optAggiungi(int i) const { return m_optAggiungi[size_t(i)]; }
    QPushButton* cmdImporta() const { return m_cmdImporta; }

Q_SIGNALS:
    // The import has ended: the wizard closed (or none could be opened) and the details are new.
    void importEnded();

private:
    bool writeClipboardFile(QString* path);
    void wizardClosed();
    void afterImport();

    std::vector<QRadioButton*> m_optFonte;
    std::vector<QRadioButton*> m_optAggiungi;
    QPushButton* m_cmdImporta = nullptr;
    QPointer<QDialog> m_wizard;
    QPointer<QWidget> m_disabledWindow;
    bool m_running = false;
};
