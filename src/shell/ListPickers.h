#pragma once

// The shell's operations over the list pickers of the six list pages. They touch no database
// themselves: all work goes through the pages' own list-page members, and lists are matched by
// ID only (names are not unique).

class QWidget;

namespace Module1 {

// Re-reads the lists of one list page and keeps its current list selected; when that list is
// gone the page falls back to its first list by name. A window that is not a list page is
// ignored.
void AggiornaDataList(QWidget* FormName);
// After the contacts page changed the lists itself: refreshes the pickers of the other five list
// pages under one drawing freeze, then re-lays out the page in front.
void ListeCambiate();
// After the lists may have changed behind the program's back (another user): the same for all
// six pages, the contacts page included.
void ListeAggiornate();

}  // namespace Module1

namespace Release2 {

// Makes list `ListID` the current list of the page `FormName` (through its combo's
// notification). Nothing happens for an ID below 1, an ID no item holds, or a window without a
// list picker.
void SelectListByID(QWidget* FormName, int ListID);

}  // namespace Release2
