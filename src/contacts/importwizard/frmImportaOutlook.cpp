/*
 * Imports contacts from a vCard address book file in two visible stages, a combined file and
 * mapping step and the run. The mapping lists offer a fixed set of address book fields, so they
 * are filled when the window is built and do not depend on the file. Next first reads the file as
 * a trial, then either shows the error text or passes the path and the mapping to startRun as a
 * VCardEntrySource. The snapshot string keeps the positions of the file import wizard, with
 * markers where this window has no control.
 */
#include "frmImportaOutlook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ContactImportRules.h"
#include "Database.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "FieldNames.h"
#include "ImportGlobals.h"
#include "ImportRun.h"
#include "ImportWizardSupport.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "Settings.h"
#include "VCardEntrySource.h"
#include "VCardReader.h"
#include "modSnapshot.h"

using ImportWizardSupport::captionIndexOf;
using ImportWizardSupport::place;

namespace {

constexpr const char* kObject = "frmImportaOutlook";
// The mapping step has the description of the file wizard's mapping step; then the run.
const char* const kDescriptions[3] = {"", "#93", "#92"};

}  // namespace

// The lists are created before CampiOutlook fills them, and the stored file path is put in last.
// Of the step panels, 0 and 2 are used here; the mapping shares panel 0 with the file.
frmImportaOutlook::frmImportaOutlook(QWidget* parent, vdb::Database* db)
    : ImportWizardFrame(parent, db, kObject, kDescriptions, QStringLiteral("snapimportoe"))
{
    VBW_PROC(kObject, "Form_Load");
    const QFont bold = boldFont();

    // Step 0: the file, the mapping rows in two columns (e-mail first), the options.
    QWidget* s0 = picStep[0];
    lblPath =
        place(new QLabel(QString::fromLatin1("#%1").arg(ImportWizardSupport::Text::AddressBookFile), s0),
            "lblPath", 12, 0, 480, 20);
    txtPathOrigine = place(new QLineEdit(s0), "txtPathOrigine", 12, 20, 480, 24);
    // The path cannot be typed: it comes from the settings, the file dialog or setAddressBookFile.
    txtPathOrigine->setReadOnly(true);
    txtPathOrigine->setFocusPolicy(Qt::NoFocus);
    cmdPathOrigine = place(new QPushButton(QStringLiteral("#54"), s0), "cmdPathOrigine", 500, 19, 108, 26);
    for (int c = 0; c < 2; ++c) {
        place(new QLabel(QStringLiteral("#88"), s0), "lblHeadList", 12 + c * 300, 52, 150, 20, c);
        place(new QLabel(QStringLiteral("#83"), s0), "lblHeadArrow", 12 + c * 300 + 154, 52, 16, 20, c);
        place(new QLabel(QStringLiteral("#89"), s0), "lblHeadField", 12 + c * 300 + 172, 52, 120, 20, c);
    }
    cboCampo.resize(15);
    lblCampo.resize(15);
    // The left column shows the e-mail row first and then 0 and 2 to 7; the right column runs from
    // 8 to 14 in order. For i = 9 this gives column 1, row 1, field 9 at x 312, y 102. The vectors
    // stay indexed by field number, whatever the place on screen.
    const int left[8] = {1, 0, 2, 3, 4, 5, 6, 7};
    for (int i = 0; i < 15; ++i) {
        const int column = i < 8 ? 0 : 1;
        const int r = i < 8 ? i : i - 8;
        const int k = i < 8 ? left[i] : i;
        const int x = 12 + column * 300;
        const int y = 74 + r * 28;
        cboCampo[size_t(k)] = place(new QComboBox(s0), "cboCampo", x, y, 150, 24, k);
        place(new QLabel(QStringLiteral("#83"), s0), "lblArrow", x + 154, y, 16, 24);
        lblCampo[size_t(k)] = place(new QLabel(s0), "lblCampo", x + 172, y, 120, 24, k);
    }
    lblCampo[1]->setFont(bold);
    chkDuplicati = place(new QCheckBox(QStringLiteral("#80"), s0), "chkDuplicati", 12, 300, 596, 22);
    chkDuplicati->setChecked(true);
    chkAbilita = place(new QCheckBox(QStringLiteral("#240"), s0), "chkAbilita", 12, 324, 596, 22);
    chkAbilita->setChecked(true);

    // A child of the window and not of a step, so switching the panels does not hide it.
    // cmdAvanti_Click shows it when the file cannot be read.
    txtNktWabError = place(new QPlainTextEdit(this), "txtNktWabError", 12, 58, 596, 350);
    txtNktWabError->setReadOnly(true);
    txtNktWabError->hide();

    buildFoot(320);
    setProperty("dialogTitle", QString::fromLatin1("#%1").arg(ImportWizardSupport::Text::AddressBookTitle));
    setProperty("dialogFilter", QString::fromLatin1("#%1").arg(ImportWizardSupport::Text::AddressBookFilter));

    connect(cmdAvanti, &QPushButton::clicked, this, &frmImportaOutlook::cmdAvanti_Click);
    connect(cmdPathOrigine, &QPushButton::clicked, this, &frmImportaOutlook::cmdPathOrigine_Click);
    for (int k = 0; k < 15; ++k) {
        connect(cboCampo[size_t(k)], &QComboBox::currentIndexChanged, this, [this, k] { cboCampo_Click(k); });
    }

    Module1::LoadIDE(this);
    ready();
    AggiornaNomiCampiImp();
    CampiOutlook();
    // The file picked last time, as cmdPathOrigine_Click stored it.
    txtPathOrigine->setText(Module1::GetSettingX(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Main"), QStringLiteral("AddressBookFile")));
}

frmImportaOutlook::~frmImportaOutlook() = default;

// Sets the path for this window without storing it in the settings.
void frmImportaOutlook::setAddressBookFile(const QString& path)
{
    txtPathOrigine->setText(path);
}

void frmImportaOutlook::AggiornaNomiCampiImp()
{
    VBW_PROC(kObject, "AggiornaNomiCampiImp");
    for (int i = 0; i < 15; ++i) {
        lblCampo[size_t(i)]->setText(Module1::FieldCaptions[size_t(captionIndexOf(i))]);
    }
}

// Gives each list a blank item with data 0 and then captions 2 to 26 with data k + 1. Caption 2
// thus stands at index 1 and carries 3, so index and data must not be mixed up. Captions 0 and 1
// are loaded to keep the positions equal to k, but are not offered.
void frmImportaOutlook::CampiOutlook()
{
    VBW_PROC(kObject, "CampiOutlook");
    QStringList captions;
    for (int k = 0; k <= 26; ++k) {
        captions << Module1::CampoOutlook(k);
    }
    for (QComboBox* c : cboCampo) {
        // Without the blocker, each refill would call cboCampo_Click through the index change.
        const QSignalBlocker block(c);
        c->clear();
        c->addItem(QString(), 0);
        for (int k = 2; k <= 26; ++k) {
            c->addItem(captions.at(k), k + 1);
        }
        c->setCurrentIndex(0);
    }
    cmdAvanti->setEnabled(false);
}

// Returns the item data and not the indexes, ordered by field number and not by place on screen; 0
// stands for a field left unmapped.
std::array<int, 15> frmImportaOutlook::mappingItemData() const
{
    std::array<int, 15> data{};
    for (int i = 0; i < 15; ++i) {
        data[size_t(i)] = cboCampo[size_t(i)]->currentData().toInt();
    }
    return data;
}

void frmImportaOutlook::cboCampo_Click(int Index)
{
    Q_UNUSED(Index);
    // Next belongs to the mapping on step 0 alone; there it needs a field chosen for the e-mail
    // row.
    if (currentStep() != 0) {
        return;
    }
    cmdAvanti->setEnabled(cboCampo[1]->currentIndex() > 0);
}

void frmImportaOutlook::cmdPathOrigine_Click()
{
    VBW_PROC(kObject, "cmdPathOrigine_Click");
    const QString path = DialogService::instance().openFileName(
        this, property("dialogTitle").toString(), QString(), property("dialogFilter").toString());
    // A cancelled dialog returns an empty path and leaves both the box and the stored setting as
    // they were.
    if (!path.isEmpty()) {
        txtPathOrigine->setText(path);
        Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
            QStringLiteral("AddressBookFile"), path);
    }
}

// Reads the file as a trial and returns 1 when that works, otherwise 0 with the reason in
// m_checkError. The reader is local and its result is dropped; the run's source is given the path,
// not the entries read here.
int frmImportaOutlook::CheckNktWab()
{
    VBW_PROC(kObject, "CheckNktWab");
    ContactImport::VCardReader reader;
    if (reader.read(txtPathOrigine->text())) {
        m_checkError.clear();
        return 1;
    }
    m_checkError = reader.errorString();
    return 0;
}

// Switches to the run step before the checks, so an unreadable file is reported there, in the
// error box, with the path and the reader's reason.
void frmImportaOutlook::cmdAvanti_Click()
{
    VBW_PROC(kObject, "cmdAvanti_Click");
    lblError->hide();
    picStep[0]->hide();
    lblDescrizione[1]->hide();
    picStep[2]->show();
    lblDescrizione[2]->show();
    cmdAvanti->hide();
    vdb::Database* db = targetDatabase();
    if (!db) {
        return;
    }
    if (CheckNktWab() != 1) {
        txtNktWabError->setPlainText(Module1::IDE(ImportWizardSupport::Text::AddressBookUnreadable)
            + QStringLiteral("\n") + txtPathOrigine->text() + QStringLiteral("\n") + m_checkError
            + QStringLiteral("\n"));
        txtNktWabError->show();
        // startRun is not reached on this path, so the end of the run is called directly.
        endRun(0);
        return;
    }
    startRun(
        *db, std::make_unique<ContactImport::VCardEntrySource>(txtPathOrigine->text(), mappingItemData()));
}

QString frmImportaOutlook::GetControlString() const
{
    // Writes 25 values in the positions the file import wizard uses. Places 2 to 6, where that
    // wizard has its format, separator, heading and time-out options, take the marker.
    const QString none = modSnapshot::NoValueMarker();
    QString s = modSnapshot::GetControlValue(chkDuplicati) + QLatin1Char('\r')
        + modSnapshot::GetControlValue(chkAbilita) + QLatin1Char('\r');
    for (int i = 2; i <= 6; ++i) {
        s += none + QLatin1Char('\r');
    }
    for (QComboBox* c : cboCampo) {
        s += modSnapshot::GetControlValue(c) + QLatin1Char('\r');
    }
    // The 15 mapping values fill places 7 to 21; these three stand for rows 15 to 17, which this
    // window does not have.
    for (int i = 22; i <= 24; ++i) {
        s += none + QLatin1Char('\r');
    }
    return s;
}

void frmImportaOutlook::SetControlString(const QString& ControlString, int iPart)
{
    VBW_PROC(kObject, "SetControlString", VBW_ARG(iPart));
    if (ControlString.isEmpty()) {
        return;
    }
    // Part 1 reads the first two places; part 2 starts at 7, after the five markers, and so
    // matches GetControlString.
    if (iPart == 1) {
        ImportWizardSupport::setControlValues(ControlString, 0, {chkDuplicati, chkAbilita});
    } else if (iPart == 2) {
        ImportWizardSupport::setControlValues(ControlString, 7, {cboCampo.begin(), cboCampo.end()});
    }
}

void frmImportaOutlook::snapshotLoaded()
{
    // The mapping lists stand on this step already: both parts at once.
    SetControlString(txtControlString->text(), 1);
    SetControlString(txtControlString->text(), 2);
    // Both parts have been used, so nothing is left in the string to be applied a second time.
    txtControlString->clear();
}
