#include "ContactGridPrint.h"

#include <QPrinter>
#include <QPrinterInfo>

#include <malloc.h>

#include "DialogService.h"
#include "ErrorTrap.h"
#include "GridPrintRenderer.h"
#include "GroupingGrid.h"
#include "Messages.h"
#include "StoreGlobals.h"
#include "frmPrintPreview.h"

namespace ContactGridPrint {

namespace {
std::function<bool()>& probe()
{
    static std::function<bool()> p;
    return p;
}
}  // namespace

bool printerAvailable()
{
    if (probe()) {
        return probe()();
    }
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

void setPrinterProbe(std::function<bool()> p)
{
    probe() = std::move(p);
}

void applyTexts(GridPrintRenderer& renderer)
{
    renderer.groupedByText = Module1::IDE(62001);
    renderer.sortedByText = Module1::IDE(62002);
    renderer.ascendingText = Module1::IDE(62003);
    renderer.descendingText = Module1::IDE(62004);
}

void ExecStampaLista(GroupingGrid* grid, QWidget* parent, std::function<void(frmPrintPreview*)> beforeShow)
{
    VBW_PROC("frmLists_mdi", "ExecStampaLista");
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Portrait);
    // Without a printer the pages are previewed as they would print and printed to a PDF file.
    const bool toPdf = !printerAvailable();
    if (toPdf) {
        printer.setOutputFormat(QPrinter::PdfFormat);
    }
    GridPrintRenderer renderer(grid);
    applyTexts(renderer);
    {
        frmPrintPreview preview(&printer, &renderer, parent);
        preview.setPrintToPdfFile(toPdf);
        preview.setWindowState(preview.windowState() | Qt::WindowMaximized);
        if (beforeShow) {
            beforeShow(&preview);
        }
        DialogService::instance().modalWindow(preview);
    }
    // The pages shown are gone with the window; hand the freed heap back to the system rather
    // than keep the preview's peak for the rest of the run.
    malloc_trim(0);
}

}  // namespace ContactGridPrint
