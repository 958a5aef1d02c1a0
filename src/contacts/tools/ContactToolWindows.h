#pragma once

// Gives the contacts page its search, query-builder, duplicate and quick-unsubscribe windows
// (frmLists_mdi::windows()); the program calls it once at start, before the main window loads.

namespace ContactToolWindows {

void install();

}  // namespace ContactToolWindows
