#pragma once

// Prints a grouping grid as it shows: its shown columns in display order fitted to the page
// width (a text longer than its column ends in an ellipsis), the column headers at the top of
// every page, a line naming the groups and the sort, group header and footer rows, row colours.
// The page count follows from the row count alone;
// a page reads only its own rows (through the grid's row cache) when it is painted, so a list of
// any length lays out at once and pages cost nothing until they are shown or printed.

#include <QFont>
#include <QRectF>
#include <QString>
#include <QVector>

class GroupingGrid;
class QPainter;
class QPaintDevice;
class QPrinter;

class GridPrintRenderer
{
public:
    explicit GridPrintRenderer(const GroupingGrid* grid);

    // Words of the description line (the caller's interface texts).
    QString groupedByText = QStringLiteral("Grouped by:");
    QString sortedByText = QStringLiteral("Sorted by:");
    QString ascendingText = QStringLiteral("ascending");
    QString descendingText = QStringLiteral("descending");

    // Lays the pages out for a device and the printable rectangle (device units).
    void layout(QPaintDevice* device, const QRectF& pageRect);
    int pageCount() const { return m_pages; }
    int rowsPerPage() const { return m_rowsPerPage; }
    QString descriptionLine() const;
    // Paints page `page` (0-based) with `painter` open on the laid-out device.
    void paintPage(QPainter* painter, int page) const;
    // Lays out for `printer` and paints its pages (all, or the range chosen in the printer's
    // settings), each sent on as soon as it is painted; false when the printer fails.
    bool print(QPrinter* printer);

private:
    const GroupingGrid* m_grid;
    QVector<int> m_columns;  // design indexes in display order
    QVector<double> m_widths;  // device units
    QRectF m_page;
    QFont m_font;
    double m_rowHeight = 0;
    double m_padding = 1;  // between a cell's edges and its text
    double m_topHeight = 0;
    int m_rowsPerPage = 1;
    int m_pages = 1;
};
