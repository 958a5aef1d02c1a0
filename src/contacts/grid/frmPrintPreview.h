#pragma once

// The print preview of the contact grid: the grid's pages (painted as they come into view), a
// toolbar with page setup, print and close, and a status line "page / pages". Printing sends the
// pages to the printer one by one.

#include <QDialog>

#include <functional>

class GridPrintPreview;
class GridPrintRenderer;
class QAction;
class QPrinter;
class QStatusBar;
class QToolBar;

class frmPrintPreview : public QDialog
{
    Q_OBJECT

public:
    // Neither is owned.
    frmPrintPreview(QPrinter* printer, GridPrintRenderer* renderer, QWidget* parent = nullptr);

    // The printer dialog before printing and the page setup: true when the user accepted.
    // Unset, the printing system's own dialogs are shown (tests set them).
    struct Dialogs
    {
        std::function<bool(QPrinter*, QWidget*)> printSetup;
        std::function<bool(QPrinter*, QWidget*)> pageSetup;
    };
    static Dialogs& dialogs();

    // Without a printer: Print asks for a file name and writes the pages to it as PDF.
    void setPrintToPdfFile(bool on) { m_toPdfFile = on; }
    bool printsToPdfFile() const { return m_toPdfFile; }

    QStatusBar* StatusBar = nullptr;
    GridPrintPreview* GEXPreview1 = nullptr;
    QToolBar* toolbar = nullptr;
    QAction* closeAction = nullptr;
    QAction* printAction = nullptr;
    QAction* pageSetupAction = nullptr;

    void GEXPreview1_PageChanged();
    void GEXPreview1_OnPrintClick(bool UsePrintSetupDlg = true);
    void GEXPreview1_OnPageSetupClick();
    void GEXPreview1_OnCloseClick();

private:
    void Form_Load();

    QPrinter* m_printer;
    GridPrintRenderer* m_renderer;
    bool m_toPdfFile = false;
};
