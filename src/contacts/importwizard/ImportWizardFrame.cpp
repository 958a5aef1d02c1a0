/*
 * Carries the common course of an import window, from its empty step panels to the end of the run.
 * The constructor makes the panels, a derived wizard fills them, buildFoot() adds the run step and
 * the buttons, and ready() comes last. To import, the wizard gets a database from targetDatabase()
 * and hands it to startRun(); the run's signals then lead to showProgress() and, at the end, to
 * showRunResult() and endRun(). m_run, m_runDone and the panel that is not hidden decide what
 * closing does and which snapshot button shows.
 */
#include "ImportWizardFrame.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

#include "ContactImportRules.h"
#include "Database.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "ImportGlobals.h"
#include "ImportWizardSupport.h"
#include "Messages.h"
#include "frmChooseSnapshot.h"
#include "frmChooseSnapshotTitle.h"

using ImportWizardSupport::place;

namespace {

constexpr const char* kObject = "ImportWizardFrame";

}  // namespace

ImportWizardFrame::ImportWizardFrame(QWidget* parent, vdb::Database* db, const char* name,
    const char* const descriptions[3], const QString& snapshotTable)
    : QDialog(parent)
    , m_db(db)
    , m_snapshotTable(snapshotTable)
{
    VBW_PROC(kObject, "Form_Load");
    ImportWizardOpen = true;
    setObjectName(QString::fromLatin1(name));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFixedSize(620, 470);

    Label1 = place(new QLabel(QStringLiteral("#94"), this), "Label1", 12, 8, 596, 22);
    Label1->setFont(boldFont());
    // The first step that has a description is the one the window opens on.
    int first = -1;
    // An entry without text must be "" and not null, because its first character is read. With "",
    // "#5" and "#6", first becomes 1 and label 1 shows while panel 0 is open; with three empty
    // strings it stays -1 and no description shows.
    for (int i = 0; i < 3; ++i) {
        if (first < 0 && *descriptions[i]) {
            first = i;
        }
    }
    for (int i = 0; i < 3; ++i) {
        lblDescrizione[i] = place(
            new QLabel(QString::fromLatin1(descriptions[i]), this), "lblDescrizione", 12, 32, 596, 20, i);
        lblDescrizione[i]->setVisible(i == first);
        picStep[i] = place(new QWidget(this), "picStep", 0, 58, 620, 350, i);
        picStep[i]->setVisible(i == 0);
    }
}

ImportWizardFrame::~ImportWizardFrame()
{
    VBW_PROC(kObject, "Form_Unload");
    // m_run is a QPointer, so it is null here when no run was started or the run object is already
    // gone.
    if (m_run) {
        m_run->stop();
    }
    ImportWizardOpen = false;
}

QFont ImportWizardFrame::boldFont() const
{
    QFont bold = font();
    bold.setBold(true);
    return bold;
}

void ImportWizardFrame::buildFoot(int okLeft)
{
    QWidget* s2 = picStep[2];
    lblProgress = place(new QLabel(s2), "lblProgress", 12, 40, 290, 22);
    lblImported = place(new QLabel(s2), "lblImported", 318, 40, 290, 22);
    lblImported->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ProgressBar = place(new QProgressBar(s2), "ProgressBar", 12, 66, 596, 24);
    ProgressBar->setTextVisible(false);
    lblError = place(new QLabel(QStringLiteral("#91"), s2), "lblError", 12, 100, 596, 60);
    lblError->setWordWrap(true);
    lblError->hide();

    // The two snapshot buttons share one place; UpdateSnaps() never shows both, since one needs
    // step 0 and the other step 2.
    cmdLoadSnap = place(new QPushButton(QStringLiteral("#464"), this), "cmdLoadSnap", 12, 428, 160, 30);
    cmdTakeSnap = place(new QPushButton(QStringLiteral("#463"), this), "cmdTakeSnap", 12, 428, 160, 30);
    cmdLoadSnap->hide();
    cmdTakeSnap->hide();
    cmdAnnulla = place(new QPushButton(QStringLiteral("#59"), this), "cmdAnnulla", 320, 428, 140, 30);
    cmdAvanti = place(new QPushButton(QStringLiteral("#60"), this), "cmdAvanti", 468, 428, 140, 30);
    // Next starts disabled and, unlike the other buttons, gets no connection here.
    cmdAvanti->setEnabled(false);
    cmdAvanti->setDefault(true);
    cmdOK = place(new QPushButton(QStringLiteral("#2"), this), "cmdOK", okLeft, 428, 140, 30);
    cmdOK->hide();
    txtModo = place(new QLineEdit(this), "txtModo", 0, 0, 10, 10);
    txtModo->hide();
    // Visible to the snapshot functions, out of the user's sight below the window.
    txtControlString = place(new QLineEdit(this), "txtControlString", 0, 600, 100, 20);
    txtControlString->setFocusPolicy(Qt::NoFocus);

    connect(cmdAnnulla, &QPushButton::clicked, this, &ImportWizardFrame::cmdAnnulla_Click);
    connect(cmdOK, &QPushButton::clicked, this, &ImportWizardFrame::cmdOK_Click);
    connect(cmdTakeSnap, &QPushButton::clicked, this, &ImportWizardFrame::cmdTakeSnap_Click);
    connect(cmdLoadSnap, &QPushButton::clicked, this, &ImportWizardFrame::cmdLoadSnap_Click);
    // A new mode code updates the add options at once. Form_Activate() uses chkDuplicati and
    // chkAbilita without a null test, so the wizard must have created both before txtModo changes
    // or the window is shown.
    connect(txtModo, &QLineEdit::textChanged, this, &ImportWizardFrame::Form_Activate);
}

void ImportWizardFrame::ready()
{
    // The caption is kept because showRunResult() overwrites the label with the problem lines.
    // Taken before the texts are loaded, it would still be "#91".
    m_errorCaption = lblError->text();
    cmdLoadSnap->show();
}

int ImportWizardFrame::currentStep() const
{
    for (int i = 0; i < 3; ++i) {
        // isHidden() tells only whether the panel itself was hidden. isVisible() would be false
        // for all three panels until the window is shown, and the answer would then be -1.
        if (!picStep[i]->isHidden()) {
            return i;
        }
    }
    return -1;
}

void ImportWizardFrame::Form_Activate()
{
    VBW_PROC(kObject, "Form_Activate");
    const bool add = ContactImport::showsAddOptions(txtModo->text());
    chkDuplicati->setVisible(add);
    chkAbilita->setVisible(add);
}

void ImportWizardFrame::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Form_Activate();
}

vdb::Database* ImportWizardFrame::targetDatabase()
{
    // The wizard's own connection is opened on first need and kept in m_ownDb, so a later call
    // uses it again.
    if (!m_db && !m_ownDb) {
        m_ownDb = ImportWizardSupport::openListDb();
    }
    vdb::Database* db = m_db ? m_db : m_ownDb.get();
    // A connection that could not be opened ends the same way as a missing list. This path sets
    // the result itself and does not pass through endRun(), so runFinished is not emitted; the
    // caller must stop on nullptr.
    if (!db || !ImportWizardSupport::checkTargetList(*db, m_listId)) {
        // The list is gone (the user has been warned): nothing is imported.
        m_runDone = true;
        m_lastResult = ContactImport::Result::Unreadable;
        close();
        return nullptr;
    }
    return db;
}

void ImportWizardFrame::startRun(vdb::Database& db, std::unique_ptr<ContactImport::EntrySource> source)
{
    VBW_PROC(kObject, "startRun");
    // The mode and the options are read once, here; changing the boxes afterwards does not alter
    // the settings handed to the run.
    ContactImport::ContactApplier::Settings s;
    s.listId = m_listId;
    s.mode = ContactImport::modeOf(txtModo->text());
    s.noDuplicates = chkDuplicati->isChecked();
    s.resubscribe = chkAbilita->isChecked();
    m_run = new ContactImport::ImportRun(db, s, std::move(source), this);
    // Both signals are connected before start(), so that even a run that reports at once is heard.
    connect(m_run, &ContactImport::ImportRun::progress, this, &ImportWizardFrame::showProgress);
    connect(m_run, &ContactImport::ImportRun::finished, this, [this](qint64 result) {
        VBW_PROC(kObject, "onRunFinished", VBW_ARG(result));
        // The labels are filled first, because endRun() emits runFinished and its receivers may
        // already look at them.
        showRunResult(result);
        endRun(result);
    });
    m_run->start();
}

void ImportWizardFrame::showProgress(qint64 position, qint64 total, qint64 count)
{
    if (total == 0 && position > 0) {
        // Still counting: the bar moves to and fro and the count so far is shown.
        ProgressBar->setRange(0, 0);
        lblProgress->setText(QString::number(position));
        return;
    }
    // The bar works in int; very long files are scaled.
    const int scale = total > 1000000000 ? 1000 : 1;
    // The range and the value must use the same scale. A total of 3,000,000,000 exceeds int, so
    // scale is 1000 and the range ends at 3,000,000; position 1,500,000,000 then gives 1,500,000.
    // std::min keeps a position beyond the total from leaving the range. The text below shows the
    // unscaled numbers.
    ProgressBar->setRange(0, int(total / scale));
    ProgressBar->setValue(int(std::min(position, total) / scale));
    lblProgress->setText(QString::number(position) + QStringLiteral(" / ") + QString::number(total));
    lblImported->setText(Module1::Messaggio(8) + QLatin1Char(' ') + QString::number(count));
}

void ImportWizardFrame::showRunResult(qint64 result)
{
    // A negative result is an error code and not a count, so the label keeps the last count that
    // showProgress() wrote.
    if (result >= 0) {
        lblImported->setText(Module1::Messaggio(8) + QLatin1Char(' ') + QString::number(result));
    }
    const QStringList problems = ImportWizardSupport::runProblems(m_errorCaption, result, m_run);
    if (!problems.isEmpty()) {
        lblError->setText(problems.join(QLatin1Char('\n')));
        lblError->show();
    }
}

void ImportWizardFrame::endRun(qint64 result)
{
    // Must be set before UpdateSnaps(), which offers the saving of a snapshot only after a
    // finished run. The signal goes out last, when the buttons and the result are final.
    m_runDone = true;
    m_lastResult = result;
    ImportWizardSupport::refetchContactsGrid();
    cmdAnnulla->hide();
    cmdOK->show();
    UpdateSnaps();
    Q_EMIT runFinished(result);
}

void ImportWizardFrame::cmdAnnulla_Click()
{
    VBW_PROC(kObject, "cmdAnnulla_Click");
    close();
}

void ImportWizardFrame::cmdOK_Click()
{
    VBW_PROC(kObject, "cmdOK_Click");
    close();
}

void ImportWizardFrame::stopRun()
{
    // A run stops between two entries; what it applied stays, and the window never goes away
    // under a run that still writes to it.
    if (m_run && m_run->isRunning()) {
        m_run->stop();
    }
}

void ImportWizardFrame::closeEvent(QCloseEvent* event)
{
    stopRun();
    QDialog::closeEvent(event);
}

void ImportWizardFrame::done(int r)
{
    // Esc reaches done() through reject(), so stopping the run in closeEvent() alone could miss
    // that way out.
    stopRun();
    QDialog::done(r);
}

void ImportWizardFrame::UpdateSnaps()
{
    VBW_PROC(kObject, "UpdateSnaps");
    const int step = currentStep();
    cmdTakeSnap->setVisible(step == 2 && m_runDone);
    cmdLoadSnap->setVisible(step == 0);
}

void ImportWizardFrame::cmdTakeSnap_Click()
{
    VBW_PROC(kObject, "cmdTakeSnap_Click");
    // The string has to be in the box before the window opens, because the snapshot functions take
    // it from there.
    txtControlString->setText(GetControlString());
    frmChooseSnapshotTitle::runFor(this, m_snapshotTable, ImportWizardSupport::snapshotExclusions());
}

void ImportWizardFrame::cmdLoadSnap_Click()
{
    VBW_PROC(kObject, "cmdLoadSnap_Click");
    // Emptied first, so that a string left from an earlier save or load cannot pass for a newly
    // chosen one. snapshotLoaded() is called in either case and must cope with an empty box.
    txtControlString->clear();
    frmChooseSnapshot::runFor(this, m_snapshotTable);
    snapshotLoaded();
}
