/*
 * Extends Qt's print preview dialog with a close action and a page counter. The constructor looks
 * up the widgets and actions the base class has built; a lookup may find nothing, so those
 * pointers are tested before use. Form_Load comes last because it sets texts on what the
 * constructor has collected.
 */
#include "frmPrintPreview.h"

#include <QAction>
#include <QCoreApplication>
#include <QLayout>
#include <QPrintPreviewWidget>
#include <QStatusBar>
#include <QToolBar>

#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "Messages.h"

frmPrintPreview::frmPrintPreview(QPrinter* printer, QWidget* parent)
    : QPrintPreviewDialog(printer, parent)
{
    setObjectName(QStringLiteral("frmPrintPreview"));
    setWindowTitle(QStringLiteral("#340"));
    setWindowFlags((windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
                   & ~Qt::WindowMinimizeButtonHint);
    // Whole-number division: 8670 / 15 = 578 wide and 7020 / 15 = 468 high.
    resize(8670 / 15, 7020 / 15);
    GEXPreview1 = findChild<QPrintPreviewWidget*>();
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setFixedHeight(315 / 15);
    StatusBar->setSizeGripEnabled(false);
    if (layout()) {
        layout()->addWidget(StatusBar);
    }
    // The toolbar's own actions carry the printing system's texts; find them by those.
    const QString printText = QCoreApplication::translate("QPrintPreviewDialog", "Print");
    const QString setupText = QCoreApplication::translate("QPrintPreviewDialog", "Page setup");
    // Both texts must match Qt's own translation exactly; without a match the pointer stays null
    // and the button keeps Qt's text.
    for (QAction* a : findChildren<QAction*>()) {
        if (a->text() == printText) {
            printAction = a;
        } else if (a->text() == setupText) {
            pageSetupAction = a;
        }
    }
    if (auto* bar = findChild<QToolBar*>()) {
        bar->addSeparator();
        // Created without a text, which Form_Load fills in.
        closeAction = bar->addAction(QString());
        closeAction->setObjectName(QStringLiteral("closeAction"));
        connect(closeAction, &QAction::triggered, this, &QDialog::reject);
    }
    if (GEXPreview1) {
        connect(GEXPreview1, &QPrintPreviewWidget::previewChanged, this, &frmPrintPreview::GEXPreview1_PageChanged);
    }
    Form_Load();
}

void frmPrintPreview::Form_Load()
{
    VBW_PROC("frmPrintPreview", "Form_Load");
    VBW_TRAP(Module1::LoadIDE(this));
    VBW_TRAP({
        if (closeAction) {
            closeAction->setText(Module1::Messaggio(95));
        }
        if (pageSetupAction) {
            pageSetupAction->setText(Module1::Messaggio(96));
        }
        if (printAction) {
            printAction->setText(Module1::Messaggio(97));
        }
    });
    VBW_TRAP({
        for (QAction* a : {closeAction, pageSetupAction, printAction}) {
            if (a) {
                // Without a tooltip of its own an action shows its text, so the hint follows the
                // text set above.
                a->setToolTip(QString());
            }
        }
    });
}

void frmPrintPreview::GEXPreview1_PageChanged()
{
    VBW_PROC("frmPrintPreview", "GEXPreview1_PageChanged");
    // The signal is connected only when the preview widget was found, so the pointer is not tested
    // here.
    VBW_TRAP(StatusBar->showMessage(
        QStringLiteral("%1 / %2").arg(GEXPreview1->currentPage()).arg(GEXPreview1->pageCount())));
}
