#pragma once

// The blacklist page: the addresses and the domains that no mailing may reach, one entry per line,
// in the boxes txtAddresses and txtDomains, kept in the one row of table blacklist of list.db.
//
// For the sending engine: a run reads the blacklists from the page, not from the table, so that
// an edit counts for the next run at once. The engine's blacklist source (installed by the
// program, EngineWiring) calls savePendingEdits(), which stores edits not yet written, and then
// takes the plain text of txtAddresses() and txtDomains() (LF line ends).
// The texts are as the user typed them; the queue drops blanks, tabs and double quotes and takes
// CR LF, CR and LF alike.
//
// Edits are stored a moment after the user stops typing, when the page is left, before a run (as
// above) and when the page unloads; each store writes only the boxes that were edited, so a box
// another user changed meanwhile is not overwritten by an unchanged one. RefreshDb reads the row
// again (asking first when edits are not stored yet).

#include <QString>
#include <QWidget>

#include <memory>

#include "PageConnection.h"
#include "PageProtocol.h"

class BlacklistEditor;
class BlacklistStore;
class QLabel;
class QTextEdit;
class QTimer;
class QToolButton;

namespace vdb {
class Database;
}

class frmBlacklist_mdi : public QWidget, public IPage
{
    Q_OBJECT

public:
    // Registers the page's factory with the shell's page registry (before the main window loads).
    static void registerPage();

    // Form_Load: the boxes show the stored row. The page reads list.db through `db` when given
    // (not owned), else through a connection of its own on <ServerPath>/data/list.db.
    explicit frmBlacklist_mdi(QWidget* parent = nullptr, vdb::Database* db = nullptr);
    // Form_Unload: stores edits not stored yet.
    ~frmBlacklist_mdi() override;

    // ---- page protocol
    void RefreshDb() override;
    void Redraw() override;
    void PageActivated() override;
    Q_INVOKABLE void AggiornaDettaglioLista();
    // The page has no list picker and takes no part in list synchronisation.
    Q_INVOKABLE void Popola_cboList() { }

    // Stores the edits not stored yet. True when nothing is pending afterwards; false when the
    // store failed (the user has been told, except in scheduler mode; the edits stay pending and
    // the boxes keep them, so a run still uses what the boxes show).
    Q_INVOKABLE bool savePendingEdits();
    bool hasPendingEdits() const { return m_addressesDirty || m_domainsDirty; }

    // ---- the page's commands
    void cmdAddressesNotepad_Click();
    void cmdDomainsNotepad_Click();
    void cmdTakeSnap_Click();
    void cmdLoadSnap_Click();
    void Form_Resize();

    QTextEdit* txtAddresses() const { return m_txtAddresses; }
    QTextEdit* txtDomains() const { return m_txtDomains; }
    QToolButton* cmdAddressesNotepad() const { return m_cmdAddressesNotepad; }
    QToolButton* cmdDomainsNotepad() const { return m_cmdDomainsNotepad; }
    QTimer* saveTimer() const { return m_saveTimer; }
    BlacklistEditor* editor() const { return m_editor; }
    // The page's data source: the blacklist row of list.db that the two boxes show and store;
    // nullptr when list.db could not be opened.
    BlacklistStore* DataBlackList() const { return m_dataBlackList.get(); }

    // How long after the last keystroke the edits are stored.
    static constexpr int SaveDelayMs = 800;

Q_SIGNALS:
    void detailsWritten(const QString& t1, const QString& t2);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void readRow();
    void showLists(const QString& addresses, const QString& domains);
    void editInEditor(QTextEdit* box);
    void editorEnded();
    bool isFront() const;

    PageConnection m_connection;
    vdb::Database* m_db = nullptr;
    std::unique_ptr<BlacklistStore> m_dataBlackList;

    QWidget* m_imgBack = nullptr;
    QLabel* m_image1 = nullptr;
    QLabel* m_label1 = nullptr;
    QLabel* m_label2 = nullptr;
    QLabel* m_lblEtichetta[2] = {nullptr, nullptr};
    QTextEdit* m_txtAddresses = nullptr;
    QTextEdit* m_txtDomains = nullptr;
    QToolButton* m_cmdAddressesNotepad = nullptr;
    QToolButton* m_cmdDomainsNotepad = nullptr;
    QToolButton* m_cmdTakeSnap = nullptr;
    QToolButton* m_cmdLoadSnap = nullptr;
    QTimer* m_saveTimer = nullptr;
    BlacklistEditor* m_editor = nullptr;
    QTextEdit* m_editedBox = nullptr;

    bool m_activated = false;
    bool m_showing = false;  // the boxes are being filled by the page itself
    bool m_askingToDrop = false;  // the question over edits not stored is up
    bool m_addressesDirty = false;
    bool m_domainsDirty = false;
};
