#pragma once

// The designed columns of the contact grid: nineteen columns over table `addresses`, named by
// their index 1 to 19, with their display order, widths, editors and icons.

#include <QVector>

#include "GridColumn.h"

namespace ContactGridColumns {

// Column indexes that the rules name.
constexpr int Enabled = 1;
constexpr int Email = 2;
constexpr int Name = 3;
constexpr int Active = 12;
constexpr int HasNotes = 13;
constexpr int SubscrDate = 14;
constexpr int Count = 19;
constexpr int FrozenColumns = 2;
// Longest text a contact field keeps.
constexpr int MaxText = 255;

// The nineteen columns in index order.
QVector<GridColumn> design();
// Display position of each column of design(), in the same order (0 = leftmost): active icon,
// enabled box, e-mail, name, info1 to info13, subscription date, notes icon.
QVector<int> designPositions();
// The bound field of a column index, empty when there is none.
QString fieldOf(int index);

}  // namespace ContactGridColumns
