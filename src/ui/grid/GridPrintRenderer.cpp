/*
 * Turns the grid's columns and rows into pages for a printer or any other painter. layout() must
 * run first: it fixes the font, column widths, rows per page and page count for one device, and
 * paintPage() draws a single page from those stored measures, fetching rows as it goes. print()
 * makes its own layout for the printer, replacing the one held before, and then walks the
 * requested pages. Page numbers count from 0 here, except in the printer's own page range.
 */
#include "GridPrintRenderer.h"

#include <QBrush>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QIcon>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <climits>
#include <cmath>

#include "GroupingGrid.h"
#include "LazySqlModel.h"

namespace {

// A text on one line inside `room`, ended with an ellipsis when it is longer than the room: a
// text cut at the room's edge reads as one with the next column's.
void drawFitted(QPainter* p, const QRectF& room, const QString& text)
{
    // Padding can use up a narrow cell completely; nothing is drawn then.
    if (room.width() <= 0) {
        return;
    }
    // Measured against the painter's device, so the shortened text fits the room in the same units
    // it is drawn in.
    const QFontMetricsF fm(p->font(), p->device());
    p->drawText(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        fm.elidedText(text, Qt::ElideRight, room.width(), Qt::TextSingleLine));
}

}  // namespace

GridPrintRenderer::GridPrintRenderer(const GroupingGrid* grid)
    : m_grid(grid)
{
}

// Joins the grouping and the sorting into one line and leaves out whichever is not set, so an
// ungrouped, unsorted grid gives an empty string. A column without a caption appears under its
// field name.
QString GridPrintRenderer::descriptionLine() const
{
    auto describe = [this](const QVector<GridSortKey>& keys) {
        QStringList parts;
        for (const GridSortKey& k : keys) {
            const GridColumn* c = m_grid->model()->columnByIndex(k.column);
            const QString name = c->caption.isEmpty() ? c->field : c->caption;
            // Both values go in with a single arg() call, so a caption that itself contains "%2"
            // is not filled in a second time.
            parts << QStringLiteral("%1 (%2)").arg(
                name, k.order == Qt::DescendingOrder ? descendingText : ascendingText);
        }
        return parts.join(QStringLiteral(", "));
    };
    QStringList line;
    if (m_grid->groupCount() > 0) {
        line << groupedByText + QLatin1Char(' ') + describe(m_grid->groups());
    }
    if (!m_grid->sortKeys().isEmpty()) {
        line << sortedByText + QLatin1Char(' ') + describe(m_grid->sortKeys());
    }
    return line.join(QStringLiteral("    "));
}

void GridPrintRenderer::layout(QPaintDevice* device, const QRectF& pageRect)
{
    m_page = pageRect;
    m_columns = m_grid->shownColumns();
    m_font = QFont(m_grid->gridFont(), device);
    // In device pixels, so that a page painted scaled down (the preview) keeps its proportions.
    const double points = m_font.pointSizeF() > 0 ? m_font.pointSizeF() : QFontInfo(m_font).pointSizeF();
    // A 9 point font on a 600 dpi printer becomes 9 * 600 / 72 = 75 pixels. The size is never
    // below 1, as a pixel size must be positive.
    m_font.setPixelSize(std::max(1, int(std::lround(points * device->logicalDpiY() / 72.0))));
    const QFontMetricsF fm(m_font, device);
    m_rowHeight = std::ceil(fm.height() * 1.35);
    // A printer's pixels are many times smaller than the screen's: the room between a cell's
    // edge and its text follows the type, as the screen's few pixels do.
    m_padding = std::max(1.0, std::round(m_rowHeight * 0.15));
    // Description line, a gap, then the column headers.
    m_topHeight = m_rowHeight * 2.5;
    // Columns keep their on-screen proportions but always fill the page: layout widths of 100 and
    // 300 on a page 800 wide become 200 and 600. Counting each column as at least 1 keeps the
    // total above zero as long as there is a column, and the second loop must apply the same
    // minimum for the shares to add up.
    double total = 0;
    for (int c : m_columns) {
        total += std::max(1, m_grid->columnLayoutWidth(c));
    }
    m_widths.clear();
    for (int c : m_columns) {
        m_widths << (total > 0 ? pageRect.width() * std::max(1, m_grid->columnLayoutWidth(c)) / total : 0);
    }
    // A page 1000 high with rows of 20 holds (1000 - 50) / 20 = 47 rows. At least one row is
    // assumed even on a page too low for it, which also protects the division below.
    m_rowsPerPage = std::max(1, int((pageRect.height() - m_topHeight) / m_rowHeight));
    // The pages hold the whole list, also the rows the grid has not read yet; only the count is
    // needed here (a list still loading has no group rows), each page reads its own rows.
    const LazySqlModel* m = m_grid->model();
    const qint64 rows = m->isComplete() ? qint64(m->rowCount()) : m->totalDataRows();
    // Rounds up, so 100 rows at 47 per page make 3 pages. An empty list still gets one page, with
    // its headers.
    m_pages = int(std::clamp<qint64>((rows + m_rowsPerPage - 1) / m_rowsPerPage, 1, INT_MAX));
}

void GridPrintRenderer::paintPage(QPainter* p, int page) const
{
    LazySqlModel* m = m_grid->model();
    // Asks for rows up to the end of this page: page 2 at 47 rows per page needs the first 141.
    // This may make the model read data, although the method is const.
    m->fetchRows(qint64(page + 1) * m_rowsPerPage);
    p->save();
    p->setFont(m_font);
    const QColor grid(148, 164, 189);
    double y = m_page.top();
    p->setPen(QColor(63, 70, 80));
    drawFitted(p, QRectF(m_page.left(), y, m_page.width(), m_rowHeight), descriptionLine());
    // The row and a half here and the header row further down add up to the 2.5 rows that layout()
    // set aside as m_topHeight; the two must agree or the last rows leave the page.
    y += m_rowHeight * 1.5;
    // Column headers, on every page.
    double x = m_page.left();
    for (int i = 0; i < m_columns.size(); ++i) {
        const QRectF cell(x, y, m_widths[i], m_rowHeight);
        p->fillRect(cell, QColor(140, 156, 179));
        p->setPen(grid);
        p->drawRect(cell);
        p->setPen(Qt::white);
        drawFitted(p, cell.adjusted(m_padding, 0, -m_padding, 0), m_grid->columnCaption(m_columns[i]));
        x += m_widths[i];
    }
    y += m_rowHeight;
    const int first = page * m_rowsPerPage;
    // The last page is usually partly filled, so the end is capped at the rows the model has.
    const int last = std::min<int>(m->rowCount(), first + m_rowsPerPage);
    for (int row = first; row < last; ++row) {
        const int kind = m->rowKind(row);
        const QRectF line(m_page.left(), y, m_page.width(), m_rowHeight);
        if (kind == LazySqlModel::GroupHeader) {
            p->fillRect(line, QColor(130, 153, 185));
            QFont bold = m_font;
            bold.setBold(true);
            p->setFont(bold);
            p->setPen(Qt::white);
            // Indentation is a share of the row height, so nested groups step in equally at any
            // resolution.
            const double indent = m_rowHeight * 0.8 * m->groupLevelOfRow(row);
            drawFitted(p, line.adjusted(m_padding + indent, 0, -m_padding, 0), m->groupCaptionOfRow(row));
            p->setFont(m_font);
            y += m_rowHeight;
            continue;
        }
        const qint64 di = m->dataIndexOfRow(row);
        if (kind == LazySqlModel::GroupFooter) {
            p->fillRect(line, QColor(225, 231, 240));
        } else if (di % 2) {
            p->fillRect(line, QColor(231, 245, 255));
        }
        x = m_page.left();
        for (int i = 0; i < m_columns.size(); ++i) {
            const QRectF cell(x, y, m_widths[i], m_rowHeight);
            const QModelIndex idx = m->index(row, m->modelColumnOf(m_columns[i]));
            p->setPen(grid);
            p->drawLine(cell.topRight(), cell.bottomRight());
            const QVariant fg = idx.data(Qt::ForegroundRole);
            p->setPen(fg.isValid() ? fg.value<QBrush>().color() : QColor(Qt::black));
            const QVariant check = idx.data(Qt::CheckStateRole);
            const QVariant deco = idx.data(Qt::DecorationRole);
            // The box is a square centred in the cell and limited by the narrower of its two
            // sides, with a little room left around it.
            const double box = std::min(cell.width() - 2, m_rowHeight - 4);
            const QRectF centre(cell.center().x() - box / 2, cell.center().y() - box / 2, box, box);
            if (check.isValid()) {
                p->drawRect(centre);
                if (check.toInt() == Qt::Checked) {
                    // The tick's corners are fractions of the box, so its shape stays the same on
                    // a coarse and a fine device.
                    p->drawLine(QPointF(centre.left() + box * 0.2, centre.center().y()),
                        QPointF(centre.center().x(), centre.bottom() - box * 0.2));
                    p->drawLine(QPointF(centre.center().x(), centre.bottom() - box * 0.2),
                        QPointF(centre.right() - box * 0.2, centre.top() + box * 0.2));
                }
            } else if (deco.isValid() && !deco.value<QIcon>().isNull()) {
                deco.value<QIcon>().paint(p, centre.toRect());
            } else {
                QFont f = m_font;
                // Footer values are bold. The plain font is put back after each cell so that
                // nothing drawn later inherits it.
                f.setBold(kind == LazySqlModel::GroupFooter);
                p->setFont(f);
                drawFitted(
                    p, cell.adjusted(m_padding, 0, -m_padding, 0), idx.data(Qt::DisplayRole).toString());
                p->setFont(m_font);
            }
            x += m_widths[i];
        }
        p->setPen(grid);
        p->drawLine(line.bottomLeft(), line.bottomRight());
        y += m_rowHeight;
    }
    p->restore();
}

bool GridPrintRenderer::print(QPrinter* printer)
{
    QPainter painter;
    if (!painter.begin(printer)) {
        return false;
    }
    // Begun before the layout, the painter's origin is the top left of the printable area, which
    // is why the page rectangle starts at 0, 0 and has only that area's size.
    layout(
        printer, QRectF(QPointF(0, 0), printer->pageLayout().paintRectPixels(printer->resolution()).size()));
    // Pages go to the printer one by one as they are painted; none is kept.
    int from = 0, to = m_pages - 1;
    // The printer counts pages from 1 and uses 0 for a bound that is not set. With 10 pages, a
    // range of 3 to 20 becomes 2 to 9 here, and an open end runs to the last page. The lower limit
    // on the end keeps it from falling before the start.
    if (printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0) {
        from = std::clamp(printer->fromPage() - 1, 0, m_pages - 1);
        to = std::clamp(printer->toPage() > 0 ? printer->toPage() - 1 : m_pages - 1, from, m_pages - 1);
    }
    for (int page = from; page <= to; ++page) {
        // A new page is asked for between pages only, as the painter already stands on the first.
        // If the printer refuses, printing stops there and the caller gets false.
        if (page > from && !printer->newPage()) {
            painter.end();
            return false;
        }
        paintPage(&painter, page);
    }
    return painter.end();
}
