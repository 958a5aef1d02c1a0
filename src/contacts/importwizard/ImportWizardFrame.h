#pragma once

// The window both import wizards are built in: the heading and the description of each step,
// the step panels, the run step (progress, count, problems), the row of buttons (snapshots,
// cancel, next, OK), the target list and its connection, the run itself and the end of the run.
// A wizard adds the contents of its own steps, its entry source and its snapshot string.
//
// A wizard builds its steps between the frame's constructor and buildFoot(), so that the tab
// order follows the window from top to bottom.

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

#include "ImportRun.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace vdb {
class Database;
}

class ImportWizardFrame : public QDialog
{
    Q_OBJECT

public:
    // `name`: the window's object name; `descriptions`: the text references of the three steps'
    // descriptions (empty: none); `snapshotTable`: where the wizard's snapshots are kept; `db`:
    // the list database (not owned), nullptr: the wizard opens its own connection when it runs.
    ImportWizardFrame(QWidget* parent, vdb::Database* db, const char* name, const char* const descriptions[3],
        const QString& snapshotTable);
    // Stops a run still going and clears ImportWizardOpen.
    ~ImportWizardFrame() override;

    // The list the contacts go to (the import page's current list).
    void setTargetList(int listId) { m_listId = listId; }
    int targetList() const { return m_listId; }

    // The step shown (0 the first, 2 the run).
    int currentStep() const;
    ContactImport::ImportRun* run() const { return m_run; }
    bool runDone() const { return m_runDone; }
    qint64 lastResult() const { return m_lastResult; }

    // The snapshot buttons as the step shown allows them.
    virtual void UpdateSnaps();
    // What the snapshot windows store and read back (txtControlString carries it).
    virtual QString GetControlString() const = 0;

    QLabel* Label1 = nullptr;
    QLabel* lblDescrizione[3] = {};
    QWidget* picStep[3] = {};
    // The add options, on the wizard's own step; shown only when the mode adds contacts.
    QCheckBox* chkDuplicati = nullptr;
    QCheckBox* chkAbilita = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* lblProgress = nullptr;
    QLabel* lblImported = nullptr;
    QLabel* lblError = nullptr;
    QPushButton* cmdAnnulla = nullptr;
    QPushButton* cmdAvanti = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdLoadSnap = nullptr;
    QPushButton* cmdTakeSnap = nullptr;
    QLineEdit* txtModo = nullptr;
    QLineEdit* txtControlString = nullptr;

public Q_SLOTS:
    void cmdAnnulla_Click();
    void cmdOK_Click();
    void cmdTakeSnap_Click();
    void cmdLoadSnap_Click();
    void Form_Activate();

Q_SIGNALS:
    // The run ended (its result: the change count or a negative code).
    void runFinished(qint64 result);

protected:
    // The run step, the buttons (OK at `okLeft` pixels) and the hidden mode and snapshot boxes.
    void buildFoot(int okLeft);
    // Once the wizard is built and its texts are loaded: the run step's error caption as the
    // language has it, and the choice of a snapshot on the first step.
    void ready();
    // The list database when the target list is still there; otherwise the run is over before
    // it began (the user has been warned), the window closes and the answer is nullptr.
    vdb::Database* targetDatabase();
    // Starts the run of `source` into the target list with the mode and options shown.
    void startRun(vdb::Database& db, std::unique_ptr<ContactImport::EntrySource> source);
    // The end of a run: the count and the problems it had.
    void showRunResult(qint64 result);
    // The run is over (also one that never started): OK in place of Cancel, runFinished.
    void endRun(qint64 result);
    // After the snapshot window has put a snapshot's string in txtControlString.
    virtual void snapshotLoaded() = 0;

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int r) override;

    QFont boldFont() const;

private:
    void showProgress(qint64 position, qint64 total, qint64 count);
    void stopRun();

    vdb::Database* m_db = nullptr;
    std::unique_ptr<vdb::Database> m_ownDb;
    int m_listId = 0;
    QString m_snapshotTable;
    QPointer<ContactImport::ImportRun> m_run;
    bool m_runDone = false;
    qint64 m_lastResult = 0;
    QString m_errorCaption;
};
