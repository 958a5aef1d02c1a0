#pragma once

// The print preview of the contact grid: the preview of the printing system with its page setup
// and print buttons, a close button, and a status line "page / pages".

#include <QPrintPreviewDialog>

class QAction;
class QPrintPreviewWidget;
class QStatusBar;

class frmPrintPreview : public QPrintPreviewDialog
{
    Q_OBJECT

public:
    explicit frmPrintPreview(QPrinter* printer, QWidget* parent = nullptr);

    QStatusBar* StatusBar = nullptr;
    QPrintPreviewWidget* GEXPreview1 = nullptr;
    QAction* closeAction = nullptr;
    QAction* printAction = nullptr;
    QAction* pageSetupAction = nullptr;

    void GEXPreview1_PageChanged();

private:
    void Form_Load();
};
