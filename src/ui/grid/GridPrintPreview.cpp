/*
 * Shows the renderer's pages as a scrolling column of images scaled to the viewport's width. The
 * scroll bar's value is the one record of the position: currentPage() derives the page from it,
 * and paintEvent() works out which pages are visible and gets each through pageImage(), which
 * renders or reuses it. Page numbers count from 1 in the public calls but from 0 in painting and
 * in the cache.
 */
#include "GridPrintPreview.h"

#include <QPainter>
#include <QPrinter>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>

#include "GridPrintRenderer.h"

GridPrintPreview::GridPrintPreview(GridPrintRenderer* renderer, QPrinter* printer, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_renderer(renderer)
    , m_printer(printer)
{
    setObjectName(QStringLiteral("GEXPreview1"));
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    viewport()->setPalette(pal);
    verticalScrollBar()->setSingleStep(40);
    updatePreview();
}

QSizeF GridPrintPreview::pageSize() const
{
    return m_printer->pageLayout().paintRectPixels(m_printer->resolution()).size();
}

void GridPrintPreview::updatePreview()
{
    // The layout has to come first because the scroll range depends on the page count it yields.
    // The held images show the former layout and are dropped before the repaint.
    m_renderer->layout(m_printer, QRectF(QPointF(0, 0), pageSize()));
    m_cache.clear();
    updateScrollBars();
    viewport()->update();
    m_lastCurrent = currentPage();
    Q_EMIT previewChanged();
}

int GridPrintPreview::pageCount() const
{
    return m_renderer->pageCount();
}

// Screen pixels per printer pixel. A viewport 824 wide leaves 800 between the margins, so a page
// 4000 wide is shown at 0.2. The minimum of 50 keeps the scale positive in a very narrow window.
double GridPrintPreview::scale() const
{
    const QSizeF page = pageSize();
    const int avail = std::max(50, viewport()->width() - 2 * Margin);
    return page.width() > 0 ? avail / page.width() : 1.0;
}

QSize GridPrintPreview::imageSize() const
{
    const QSizeF page = pageSize() * scale();
    return QSize(std::max(1, int(page.width())), std::max(1, int(page.height())));
}

int GridPrintPreview::pageStride() const
{
    return imageSize().height() + Margin;
}

void GridPrintPreview::updateScrollBars()
{
    // 64-bit on the way: a very long list has more pixels than an int counts; the bar then moves
    // in coarser steps, never past the last page.
    const qint64 total = qint64(pageCount()) * pageStride() + Margin;
    const qint64 range = std::max<qint64>(0, total - viewport()->height());
    verticalScrollBar()->setRange(0, int(std::min<qint64>(range, INT_MAX)));
    verticalScrollBar()->setPageStep(viewport()->height());
}

int GridPrintPreview::currentPage() const
{
    const int page = verticalScrollBar()->value() / std::max(1, pageStride());
    return std::clamp(page + 1, 1, std::max(1, pageCount()));
}

void GridPrintPreview::setCurrentPage(int page)
{
    page = std::clamp(page, 1, std::max(1, pageCount()));
    // The target is capped at the bar's maximum, so the last page may not reach the top of a
    // viewport taller than a page.
    verticalScrollBar()->setValue(
        int(std::min<qint64>(qint64(page - 1) * pageStride(), verticalScrollBar()->maximum())));
    // Moving the bar already reports a page change through scrollContentsBy(). This check covers a
    // page that changed while the bar's value did not, as when the page height is new.
    if (currentPage() != m_lastCurrent) {
        m_lastCurrent = currentPage();
        Q_EMIT currentPageChanged();
    }
}

const QImage& GridPrintPreview::pageImage(int page)
{
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->first == page) {
            // Splicing moves the entry to the front without copying the image and keeps the
            // iterator valid. The returned reference holds only until the entry is evicted or the
            // cache is cleared.
            m_cache.splice(m_cache.begin(), m_cache, it);
            return m_cache.front().second;
        }
    }
    QImage img(imageSize(), QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double s = scale();
        p.scale(s, s);
        m_renderer->paintPage(&p, page);
    }
    ++m_rendered;
    m_cache.emplace_front(page, std::move(img));
    while (int(m_cache.size()) > MaxHeldPages) {
        m_cache.pop_back();
    }
    return m_cache.front().second;
}

void GridPrintPreview::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const int stride = pageStride();
    const int top = verticalScrollBar()->value();
    // A page's image ends exactly where the next stride begins, so this division yields the first
    // page that still has a part below the top edge.
    const int first = top / std::max(1, stride);
    const int x = std::max(Margin, (viewport()->width() - imageSize().width()) / 2);
    for (int page = first; page < pageCount(); ++page) {
        const int y = int(qint64(page) * stride + Margin - top);
        if (y >= viewport()->height()) {
            break;
        }
        const QImage& img = pageImage(page);
        p.fillRect(QRect(QPoint(x + 3, y + 3), img.size()), QColor(60, 60, 60));
        p.drawImage(QPoint(x, y), img);
    }
}

void GridPrintPreview::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const int page = currentPage();
    m_cache.clear();
    updateScrollBars();
    setCurrentPage(page);
}

void GridPrintPreview::scrollContentsBy(int, int)
{
    viewport()->update();
    // Scrolling within one page stays silent; the signal goes out only when another page reaches
    // the top.
    if (currentPage() != m_lastCurrent) {
        m_lastCurrent = currentPage();
        Q_EMIT currentPageChanged();
    }
}
