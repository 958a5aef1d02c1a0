/*
 * Lays out a preview dialog around a printer and a renderer supplied by the caller, and turns its
 * toolbar actions into printing, page setup and closing. The preview widget and the print handler
 * share the same two objects, so whatever a dialog changes on the printer affects both the pages
 * shown and the pages printed. For that reason the handlers refresh the preview after a print
 * attempt or an accepted page setup. Printer and renderer must outlive the window.
 */
#include "frmPrintPreview.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "DialogService.h"
#include "ErrorTrap.h"
#include "GridPrintPreview.h"
#include "GridPrintRenderer.h"
#include "LoadIDE.h"
#include "Messages.h"

// One set of hooks serves every window, and it is handed out by reference, so a hook once set
// stays in force until it is replaced.
frmPrintPreview::Dialogs& frmPrintPreview::dialogs()
{
    static Dialogs d;
    return d;
}

frmPrintPreview::frmPrintPreview(QPrinter* printer, GridPrintRenderer* renderer, QWidget* parent)
    : QDialog(parent)
    , m_printer(printer)
    , m_renderer(renderer)
{
    setObjectName(QStringLiteral("frmPrintPreview"));
    setWindowTitle(QStringLiteral("#340"));
    setWindowFlags((windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
        & ~Qt::WindowMinimizeButtonHint);
    resize(8670 / 15, 7020 / 15);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The actions start without text; Form_Load gives them their captions from the message table.
    pageSetupAction = toolbar->addAction(QString());
    pageSetupAction->setObjectName(QStringLiteral("pageSetupAction"));
    printAction = toolbar->addAction(QString());
    printAction->setObjectName(QStringLiteral("printAction"));
    toolbar->addSeparator();
    closeAction = toolbar->addAction(QString());
    closeAction->setObjectName(QStringLiteral("closeAction"));
    layout->addWidget(toolbar);
    GEXPreview1 = new GridPrintPreview(renderer, printer, this);
    // The stretch factor of 1 gives the preview all the height that the toolbar and status line
    // leave over.
    layout->addWidget(GEXPreview1, 1);
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setFixedHeight(315 / 15);
    StatusBar->setSizeGripEnabled(false);
    layout->addWidget(StatusBar);
    connect(closeAction, &QAction::triggered, this, &frmPrintPreview::GEXPreview1_OnCloseClick);
    // The lambda passes true explicitly. Connected directly, the signal's own checked argument,
    // false for an action that is not checkable, would arrive as UsePrintSetupDlg and skip the
    // printer dialog.
    connect(printAction, &QAction::triggered, this, [this]() { GEXPreview1_OnPrintClick(true); });
    connect(pageSetupAction, &QAction::triggered, this, &frmPrintPreview::GEXPreview1_OnPageSetupClick);
    connect(
        GEXPreview1, &GridPrintPreview::currentPageChanged, this, &frmPrintPreview::GEXPreview1_PageChanged);
    connect(GEXPreview1, &GridPrintPreview::previewChanged, this, &frmPrintPreview::GEXPreview1_PageChanged);
    Form_Load();
    // Fills the status line for the first time, since any signal the preview sent while it was
    // being constructed came before the connections above.
    GEXPreview1_PageChanged();
}

void frmPrintPreview::Form_Load()
{
    VBW_PROC("frmPrintPreview", "Form_Load");
    VBW_TRAP(Module1::LoadIDE(this));
    VBW_TRAP({
        closeAction->setText(Module1::Messaggio(95));
        pageSetupAction->setText(Module1::Messaggio(96));
        printAction->setText(Module1::Messaggio(97));
    });
    VBW_TRAP({
        for (QAction* a : {closeAction, pageSetupAction, printAction}) {
            a->setToolTip(QString());
        }
    });
}

// Serves both preview signals, because the current page and the page count can change
// independently; both numbers are read afresh, giving for example "3 / 12".
void frmPrintPreview::GEXPreview1_PageChanged()
{
    VBW_PROC("frmPrintPreview", "GEXPreview1_PageChanged");
    VBW_TRAP(StatusBar->showMessage(
        QStringLiteral("%1 / %2").arg(GEXPreview1->currentPage()).arg(GEXPreview1->pageCount())));
}

void frmPrintPreview::GEXPreview1_OnPrintClick(bool UsePrintSetupDlg)
{
    VBW_PROC("frmPrintPreview", "GEXPreview1_OnPrintClick", VBW_ARG(UsePrintSetupDlg));
    // The mode is read at each click, so setPrintToPdfFile may be called after construction. In
    // this branch UsePrintSetupDlg has no effect.
    if (m_toPdfFile) {
        // No printer: the pages go to a PDF file the user names.
        QString path = DialogService::instance().saveFileName(this, Module1::IDE(62006),
            QDir::home().filePath(QStringLiteral("contacts.pdf")), Module1::IDE(62005));
        // An empty path means no file was chosen, so the printer's settings are left untouched.
        if (path.isEmpty()) {
            return;
        }
        // Only a name without a suffix is extended: "list" becomes "list.pdf", while "list.txt"
        // stays as typed.
        if (QFileInfo(path).suffix().isEmpty()) {
            path += QStringLiteral(".pdf");
        }
        // Set explicitly because Qt picks PDF by itself only for names ending in .pdf; "list.txt"
        // would otherwise keep the format set before.
        m_printer->setOutputFormat(QPrinter::PdfFormat);
        m_printer->setOutputFileName(path);
        // Starts as false, so a print call that ends without returning true is reported as a
        // failure.
        bool printed = false;
        VBW_TRAP(printed = m_renderer->print(m_printer));
        if (!printed) {
            DialogService::show(DialogService::Icon::Warning,
                Module1::IDE(62007).arg(QDir::toNativeSeparators(path)), QMessageBox::Ok, 62007, this);
        }
        GEXPreview1->updatePreview();
        return;
    }
    if (UsePrintSetupDlg) {
        bool accepted = false;
        if (dialogs().printSetup) {
            accepted = dialogs().printSetup(m_printer, this);
        } else {
            QPrintDialog dlg(m_printer, this);
            // Limits the page range on offer to the pages of the current preview.
            dlg.setMinMax(1, GEXPreview1->pageCount());
            accepted = dlg.exec() == QDialog::Accepted;
        }
        // Cancelling ends the command here: nothing is printed and the preview is not refreshed.
        if (!accepted) {
            return;
        }
    }
    bool printed = false;
    VBW_TRAP(printed = m_renderer->print(m_printer));
    if (!printed) {
        // A printer that could not be opened (or a print-to-file path that cannot be written) is
        // said, as the PDF file's failure is.
        const QString target = m_printer->outputFileName().isEmpty()
            ? m_printer->printerName()
            : QDir::toNativeSeparators(m_printer->outputFileName());
        DialogService::show(
            DialogService::Icon::Warning, Module1::IDE(62007).arg(target), QMessageBox::Ok, 62007, this);
    }
    // The printer's page may differ from the one previewed: the preview follows it.
    GEXPreview1->updatePreview();
}

void frmPrintPreview::GEXPreview1_OnPageSetupClick()
{
    VBW_PROC("frmPrintPreview", "GEXPreview1_OnPageSetupClick");
    bool accepted = false;
    if (dialogs().pageSetup) {
        accepted = dialogs().pageSetup(m_printer, this);
    } else {
        QPageSetupDialog dlg(m_printer, this);
        accepted = dlg.exec() == QDialog::Accepted;
    }
    if (accepted) {
        GEXPreview1->updatePreview();
    }
}

void frmPrintPreview::GEXPreview1_OnCloseClick()
{
    VBW_PROC("frmPrintPreview", "GEXPreview1_OnCloseClick");
    reject();
}
