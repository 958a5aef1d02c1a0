#include "frmImportaListe_mdi.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QStyle>

#include "Database.h"
#include "DbConnections.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "ListDataSource.h"
#include "ListPickerPanel.h"
#include "LoadIDE.h"
#include "MDIForm1.h"
#include "Messages.h"
#include "PageFrame.h"
#include "PageRegistry.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "ShellIcons.h"
#include "SpecialFolders.h"
#include "StoreGlobals.h"
#include "TransferTexts.h"

namespace {

constexpr const char* kObject = "frmImportaListe_mdi";
const PickerPage::Design kDesign = {Shell::PageKey::Importa, QStringLiteral("#96"), QStringLiteral("5475"),
    QStringLiteral("#68"), QStringLiteral("LastListImp"), QStringLiteral("#104")};

using Shell::px;

QLabel* heading(QWidget* parent, const char* name, const char* text, int top)
{
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->move(px(120), px(top));
    return l;
}

}  // namespace

frmImportaListe_mdi::frmImportaListe_mdi(QWidget* parent, vdb::Database* db)
    : PickerPage(kDesign, ShellIcons::icon(QString::fromLatin1(Shell::PageKey::Importa)), parent, db)
{
    VBW_PROC(kObject, "Form_Load");
    auto* label4 = heading(this, "Label4", "#103", 1740);
    auto* sources = new QButtonGroup(this);
    m_optFonte = addOptions(this, "optFonte", {101, 100, 99, 301}, 120, 1980, sources);
    m_optFonte[0]->setChecked(true);
    // Address books are read from vCard files on every system.
    m_optFonte[3]->setEnabled(true);

    auto* label5 = heading(this, "Label5", "#102", 3300);
    auto* modes = new QButtonGroup(this);
    m_optAggiungi = addOptions(this, "optAggiungi", {98, 97, 239}, 120, 3540, modes);
    m_optAggiungi[0]->setChecked(true);
    picker()->setFocusControl(m_optFonte[0]);

    m_cmdImporta = addCommandButton(
        "cmdImporta", QStringLiteral("#19"), {120, 4560, 1635, 435}, [this] { cmdImporta_Click(); });

    Module1::LoadIDE(this);
    fitTexts();
    for (QLabel* l : {label4, label5}) {
        l->adjustSize();
    }
}

void frmImportaListe_mdi::registerPage()
{
    PageRegistry::registerPage<frmImportaListe_mdi>(Shell::PageKey::Importa);
}

frmImportaListe_mdi::~frmImportaListe_mdi()
{
    VBW_PROC(kObject, "Form_Unload");
    if (m_running) {
        // The program ends while a wizard is open: the main window must not stay disabled.
        if (m_disabledWindow) {
            m_disabledWindow->setEnabled(true);
        }
        if (m_wizard) {
            m_wizard->disconnect(this);
        }
    }
}

QString frmImportaListe_mdi::modeCode() const
{
    VBW_PROC("frmImportaListe_mdi", "modeCode");
    static const char* const codes[3] = {"1", "2", "4"};
    for (int i = 0; i < 3; ++i) {
        if (m_optAggiungi[size_t(i)]->isChecked()) {
            return QLatin1String(codes[i]);
        }
    }
    return QStringLiteral("0");
}

std::optional<ImportLauncher::Source> frmImportaListe_mdi::chosenSource() const
{
    VBW_PROC("frmImportaListe_mdi", "chosenSource");
    for (int i = 0; i < 4; ++i) {
        if (m_optFonte[size_t(i)]->isChecked()) {
            return ImportLauncher::Source(i);
        }
    }
    return std::nullopt;
}

QString frmImportaListe_mdi::clipboardWorkFile()
{
    VBW_PROC("frmImportaListe_mdi", "clipboardWorkFile");
    const QString folder = modGetDirs::WorkFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("tmp.txt");
}

bool frmImportaListe_mdi::writeClipboardFile(QString* path)
{
    VBW_PROC(kObject, "writeClipboardFile");
    *path = clipboardWorkFile();
    if (path->isEmpty()) {
        DialogService::show(DialogService::Icon::Warning,
            TransferTexts::text(TransferTexts::WorkFolderMissing), QMessageBox::Ok,
            TransferTexts::WorkFolderMissing, this);
        return false;
    }
    // The text as the clipboard holds it, in UTF-8, without a line end added. A file that cannot
    // be written stops the import: the wizard would otherwise read what an earlier import left.
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QByteArray bytes = clipboard ? clipboard->text().toUtf8() : QByteArray();
    QSaveFile file(*path);
    const bool ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!ok) {
        DialogService::show(DialogService::Icon::Warning,
            TransferTexts::text(TransferTexts::ClipboardNotSaved, *path, file.errorString()), QMessageBox::Ok,
            TransferTexts::ClipboardNotSaved, this);
        return false;
    }
    return true;
}

void frmImportaListe_mdi::cmdImporta_Click()
{
    VBW_PROC(kObject, "cmdImporta_Click");
    if (m_running) {
        return;  // one import at a time
    }
    // No wizard opens on a list another user deleted since it was chosen.
    const std::optional<int> id = listForCommand();
    if (!id) {
        return;
    }
    const std::optional<ImportLauncher::Source> source = chosenSource();
    if (!source) {
        afterImport();
        return;
    }
    ImportLauncher::Request request;
    request.source = *source;
    request.mode = modeCode();
    request.listID = *id;
    if (*source == ImportLauncher::Source::Clipboard && !writeClipboardFile(&request.filePath)) {
        return;
    }

    MDIForm1* main = MDIForm1::instance();
    QWidget* owner = main ? static_cast<QWidget*>(main) : window();
    QDialog* wizard = ImportLauncher::open(request, owner);
    if (!wizard) {
        Texts::notAvailable(this);
        afterImport();
        return;
    }
    m_running = true;
    m_wizard = wizard;
    // The main window takes no input until the wizard has finished; the wizard, its own window,
    // stays usable. The page waits for the wizard's signals, not in a loop.
    m_disabledWindow = owner;
    owner->setEnabled(false);
    wizard->setEnabled(true);
    connect(wizard, &QDialog::finished, this, [this] { wizardClosed(); });
    connect(wizard, &QObject::destroyed, this, [this] { wizardClosed(); });
    if (!wizard->isVisible()) {
        wizard->show();
    }
}

void frmImportaListe_mdi::wizardClosed()
{
    VBW_PROC(kObject, "wizardClosed");
    if (!m_running) {
        return;
    }
    m_running = false;
    if (m_disabledWindow) {
        m_disabledWindow->setEnabled(true);
    }
    m_disabledWindow = nullptr;
    if (m_wizard) {
        m_wizard->disconnect(this);
        // Every import gets a new wizard.
        m_wizard->deleteLater();
    }
    m_wizard = nullptr;
    afterImport();
}

void frmImportaListe_mdi::afterImport()
{
    VBW_PROC(kObject, "afterImport");
    // Whatever the wizard did: the page comes to the front with the list's number of contacts as
    // it is now.
    if (MDIForm1* main = MDIForm1::instance()) {
        main->SelectKey(objectName(), false);
    }
    AggiornaDettaglioLista();
    Q_EMIT importEnded();
}
