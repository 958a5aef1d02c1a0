#include "frmImportaOutlook.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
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
#include "frmChooseSnapshot.h"
#include "frmChooseSnapshotTitle.h"
#include "modSnapshot.h"

using ImportWizardSupport::captionIndexOf;
using ImportWizardSupport::place;

namespace {

constexpr const char* kObject = "frmImportaOutlook";

}  // namespace

frmImportaOutlook::frmImportaOutlook(QWidget* parent, vdb::Database* db) : QDialog(parent), m_db(db)
{
    VBW_PROC(kObject, "Form_Load");
    ImportWizardOpen = true;
    setObjectName(QStringLiteral("frmImportaOutlook"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFixedSize(620, 470);
    QFont bold = font();
    bold.setBold(true);

    Label1 = place(new QLabel(QStringLiteral("#94"), this), "Label1", 12, 8, 596, 22);
    Label1->setFont(bold);
    const char* descriptions[3] = {"", "#93", "#92"};
    for (int i = 0; i < 3; ++i) {
        lblDescrizione[i] = place(new QLabel(QString::fromLatin1(descriptions[i]), this), "lblDescrizione", 12, 32, 596, 20, i);
        lblDescrizione[i]->setVisible(i == 1);
        picStep[i] = place(new QWidget(this), "picStep", 0, 58, 620, 350, i);
        picStep[i]->setVisible(i == 0);
    }

    // Step 0: the file, the mapping rows in two columns (e-mail first), the options.
    QWidget* s0 = picStep[0];
    lblPath = place(new QLabel(QString::fromLatin1("#%1").arg(ImportWizardSupport::Text::AddressBookFile), s0), "lblPath",
                    12, 0, 480, 20);
    txtPathOrigine = place(new QLineEdit(s0), "txtPathOrigine", 12, 20, 480, 24);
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

    QWidget* s2 = picStep[2];
    lblProgress = place(new QLabel(s2), "lblProgress", 12, 40, 290, 22);
    lblImported = place(new QLabel(s2), "lblImported", 318, 40, 290, 22);
    lblImported->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ProgressBar = place(new QProgressBar(s2), "ProgressBar", 12, 66, 596, 24);
    ProgressBar->setTextVisible(false);
    lblError = place(new QLabel(QStringLiteral("#91"), s2), "lblError", 12, 100, 596, 60);
    lblError->setWordWrap(true);
    lblError->hide();
    txtNktWabError = place(new QPlainTextEdit(this), "txtNktWabError", 12, 58, 596, 350);
    txtNktWabError->setReadOnly(true);
    txtNktWabError->hide();

    cmdLoadSnap = place(new QPushButton(QStringLiteral("#464"), this), "cmdLoadSnap", 12, 428, 160, 30);
    cmdTakeSnap = place(new QPushButton(QStringLiteral("#463"), this), "cmdTakeSnap", 12, 428, 160, 30);
    cmdLoadSnap->hide();
    cmdTakeSnap->hide();
    cmdAnnulla = place(new QPushButton(QStringLiteral("#59"), this), "cmdAnnulla", 320, 428, 140, 30);
    cmdOK = place(new QPushButton(QStringLiteral("#2"), this), "cmdOK", 320, 428, 140, 30);
    cmdOK->hide();
    cmdAvanti = place(new QPushButton(QStringLiteral("#60"), this), "cmdAvanti", 468, 428, 140, 30);
    cmdAvanti->setEnabled(false);
    cmdAvanti->setDefault(true);
    txtModo = place(new QLineEdit(this), "txtModo", 0, 0, 10, 10);
    txtModo->hide();
    txtControlString = place(new QLineEdit(QStringLiteral("txtControlString"), this), "txtControlString", 0, 600, 100, 20);
    txtControlString->setFocusPolicy(Qt::NoFocus);
    setProperty("dialogTitle", QString::fromLatin1("#%1").arg(ImportWizardSupport::Text::AddressBookTitle));
    setProperty("dialogFilter", QString::fromLatin1("#%1").arg(ImportWizardSupport::Text::AddressBookFilter));

    connect(cmdAvanti, &QPushButton::clicked, this, &frmImportaOutlook::cmdAvanti_Click);
    connect(cmdAnnulla, &QPushButton::clicked, this, &frmImportaOutlook::cmdAnnulla_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmImportaOutlook::cmdOK_Click);
    connect(cmdPathOrigine, &QPushButton::clicked, this, &frmImportaOutlook::cmdPathOrigine_Click);
    connect(cmdTakeSnap, &QPushButton::clicked, this, &frmImportaOutlook::cmdTakeSnap_Click);
    connect(cmdLoadSnap, &QPushButton::clicked, this, &frmImportaOutlook::cmdLoadSnap_Click);
    connect(txtModo, &QLineEdit::textChanged, this, &frmImportaOutlook::Form_Activate);
    for (int k = 0; k < 15; ++k) {
        connect(cboCampo[size_t(k)], &QComboBox::currentIndexChanged, this, [this, k] { cboCampo_Click(k); });
    }

    Module1::LoadIDE(this);
    m_errorCaption = lblError->text();
    AggiornaNomiCampiImp();
    CampiOutlook();
    txtPathOrigine->setText(Module1::GetSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
                                                 QStringLiteral("AddressBookFile")));
    cmdLoadSnap->show();
}

frmImportaOutlook::~frmImportaOutlook()
{
    VBW_PROC(kObject, "Form_Unload");
    if (m_run) {
        m_run->stop();
    }
    ImportWizardOpen = false;
}

vdb::Database* frmImportaOutlook::database()
{
    if (!m_db && !m_ownDb) {
        m_ownDb = ImportWizardSupport::openListDb();
    }
    return m_db ? m_db : m_ownDb.get();
}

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

void frmImportaOutlook::CampiOutlook()
{
    VBW_PROC(kObject, "CampiOutlook");
    QStringList captions;
    for (int k = 0; k <= 26; ++k) {
        captions << Module1::CampoOutlook(k);
    }
    for (QComboBox* c : cboCampo) {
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

void frmImportaOutlook::Form_Activate()
{
    VBW_PROC(kObject, "Form_Activate");
    const bool add = ContactImport::showsAddOptions(txtModo->text());
    chkDuplicati->setVisible(add);
    chkAbilita->setVisible(add);
}

void frmImportaOutlook::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Form_Activate();
}

int frmImportaOutlook::currentStep() const
{
    for (int i = 0; i < 3; ++i) {
        if (!picStep[i]->isHidden()) {
            return i;
        }
    }
    return -1;
}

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
    if (currentStep() != 0) {
        return;
    }
    cmdAvanti->setEnabled(cboCampo[1]->currentIndex() > 0);
}

void frmImportaOutlook::cmdPathOrigine_Click()
{
    VBW_PROC(kObject, "cmdPathOrigine_Click");
    const QString path = DialogService::instance().openFileName(this, property("dialogTitle").toString(), QString(),
                                                                property("dialogFilter").toString());
    if (!path.isEmpty()) {
        txtPathOrigine->setText(path);
        Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
                              QStringLiteral("AddressBookFile"), path);
    }
}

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

void frmImportaOutlook::cmdAvanti_Click()
{
    VBW_PROC(kObject, "cmdAvanti_Click");
    lblError->hide();
    picStep[0]->hide();
    lblDescrizione[1]->hide();
    picStep[2]->show();
    lblDescrizione[2]->show();
    cmdAvanti->hide();
    vdb::Database* db = database();
    if (!db || !ImportWizardSupport::checkTargetList(*db, m_listId)) {
        m_runDone = true;
        m_lastResult = ContactImport::Result::Unreadable;
        close();
        return;
    }
    if (CheckNktWab() != 1) {
        txtNktWabError->setPlainText(Module1::IDE(ImportWizardSupport::Text::AddressBookUnreadable) + QStringLiteral("\n") +
                                     txtPathOrigine->text() + QStringLiteral("\n") + m_checkError + QStringLiteral("\n"));
        txtNktWabError->show();
        endRun(0);
        return;
    }
    ContactImport::ContactApplier::Settings s;
    s.listId = m_listId;
    s.mode = ContactImport::modeOf(txtModo->text());
    s.noDuplicates = chkDuplicati->isChecked();
    s.resubscribe = chkAbilita->isChecked();
    m_run = new ContactImport::ImportRun(
        *db, s, std::make_unique<ContactImport::VCardEntrySource>(txtPathOrigine->text(), mappingItemData()), this);
    connect(m_run, &ContactImport::ImportRun::progress, this, [this](qint64 position, qint64 total, qint64 count) {
        if (total == 0 && position > 0) {
            // Still counting.
            ProgressBar->setRange(0, 0);
            lblProgress->setText(QString::number(position));
            return;
        }
        ProgressBar->setRange(0, int(std::min<qint64>(total, 1 << 30)));
        ProgressBar->setValue(int(std::min(position, total)));
        lblProgress->setText(QString::number(position) + QStringLiteral(" / ") + QString::number(total));
        lblImported->setText(Module1::Messaggio(8) + QLatin1Char(' ') + QString::number(count));
    });
    connect(m_run, &ContactImport::ImportRun::finished, this, &frmImportaOutlook::onRunFinished);
    m_run->start();
}

void frmImportaOutlook::onRunFinished(qint64 result)
{
    VBW_PROC(kObject, "onRunFinished", VBW_ARG(result));
    if (result >= 0) {
        lblImported->setText(Module1::Messaggio(8) + QLatin1Char(' ') + QString::number(result));
    }
    const QStringList problems = ImportWizardSupport::runProblems(m_errorCaption, result, m_run);
    if (!problems.isEmpty()) {
        lblError->setText(problems.join(QLatin1Char('\n')));
        lblError->show();
    }
    endRun(result);
}

void frmImportaOutlook::endRun(qint64 result)
{
    m_runDone = true;
    m_lastResult = result;
    ImportWizardSupport::refetchContactsGrid();
    cmdAnnulla->hide();
    cmdOK->show();
    UpdateSnaps();
    Q_EMIT runFinished(result);
}

void frmImportaOutlook::cmdAnnulla_Click()
{
    VBW_PROC(kObject, "cmdAnnulla_Click");
    close();
}

void frmImportaOutlook::cmdOK_Click()
{
    VBW_PROC(kObject, "cmdOK_Click");
    close();
}

void frmImportaOutlook::closeEvent(QCloseEvent* event)
{
    if (m_run && m_run->isRunning()) {
        m_run->stop();
    }
    QDialog::closeEvent(event);
}

void frmImportaOutlook::done(int r)
{
    if (m_run && m_run->isRunning()) {
        m_run->stop();
    }
    QDialog::done(r);
}

QString frmImportaOutlook::GetControlString() const
{
    const QString none = modSnapshot::NoValueMarker();
    QString s = modSnapshot::GetControlValue(chkDuplicati) + QLatin1Char('\r') +
                modSnapshot::GetControlValue(chkAbilita) + QLatin1Char('\r');
    for (int i = 2; i <= 6; ++i) {
        s += none + QLatin1Char('\r');
    }
    for (QComboBox* c : cboCampo) {
        s += modSnapshot::GetControlValue(c) + QLatin1Char('\r');
    }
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
    const QStringList e = ImportWizardSupport::controlStringEntries(ControlString);
    auto set = [&e](int i, QWidget* w) {
        if (i < e.size()) {
            modSnapshot::SetControlValue(w, e.at(i));
        }
    };
    if (iPart == 1) {
        set(0, chkDuplicati);
        set(1, chkAbilita);
    } else if (iPart == 2) {
        for (int i = 0; i < 15; ++i) {
            set(i + 7, cboCampo[size_t(i)]);
        }
    }
}

void frmImportaOutlook::UpdateSnaps()
{
    VBW_PROC(kObject, "UpdateSnaps");
    const int step = currentStep();
    cmdTakeSnap->setVisible(step == 2 && m_runDone);
    cmdLoadSnap->setVisible(step == 0);
}

void frmImportaOutlook::cmdTakeSnap_Click()
{
    VBW_PROC(kObject, "cmdTakeSnap_Click");
    txtControlString->setText(GetControlString());
    frmChooseSnapshotTitle dlg(this);
    dlg.SetForm(this, QStringLiteral("snapimportoe"), ImportWizardSupport::snapshotExclusions());
    DialogService::instance().modalWindow(dlg);
}

void frmImportaOutlook::cmdLoadSnap_Click()
{
    VBW_PROC(kObject, "cmdLoadSnap_Click");
    txtControlString->clear();
    frmChooseSnapshot dlg(this);
    dlg.SetForm(this, QStringLiteral("snapimportoe"));
    DialogService::instance().modalWindow(dlg);
    // The mapping lists stand on this step already: both parts at once.
    SetControlString(txtControlString->text(), 1);
    SetControlString(txtControlString->text(), 2);
    txtControlString->clear();
}
