#pragma once

// The print command of the contacts page after its current-list check: the grid's pages in a
// fresh preview window, shown modally and maximised, discarded afterwards. Without a printer the
// user is told so and no window opens.

#include <functional>

class GridPrintRenderer;
class GroupingGrid;
class QWidget;
class frmPrintPreview;

namespace ContactGridPrint {

// True when the system knows at least one printer. Tests replace it.
bool printerAvailable();
void setPrinterProbe(std::function<bool()> probe);

// Texts of the description line of the printed pages.
void applyTexts(GridPrintRenderer& renderer);

// Steps 2 to 5 of the print command. `beforeShow` (tests) sees the preview before it is shown
// modally; it may close it.
void ExecStampaLista(
    GroupingGrid* grid, QWidget* parent, std::function<void(frmPrintPreview*)> beforeShow = {});

}  // namespace ContactGridPrint
