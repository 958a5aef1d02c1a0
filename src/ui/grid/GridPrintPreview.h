#pragma once

// The pages of a GridPrintRenderer on screen, one under the other, fitted to the width. A page is
// painted only when it comes into view, into an image kept among the last few shown; a list of a
// million rows opens as fast as a short one, and closing the preview frees every page.

#include <QAbstractScrollArea>
#include <QImage>

#include <list>
#include <utility>

class GridPrintRenderer;
class QPrinter;

class GridPrintPreview : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // Neither is owned; both must outlive the preview.
    GridPrintPreview(GridPrintRenderer* renderer, QPrinter* printer, QWidget* parent = nullptr);

    // Lays the pages out again for the printer's page (after a page setup) and repaints.
    void updatePreview();
    int pageCount() const;
    // 1-based; the page at the top of the view.
    int currentPage() const;
    void setCurrentPage(int page);

    // Pages painted since the preview was made, and pages held as images now (tests).
    int pagesRendered() const { return m_rendered; }
    int pagesHeld() const { return int(m_cache.size()); }
    static constexpr int MaxHeldPages = 6;

Q_SIGNALS:
    void previewChanged();
    void currentPageChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSizeF pageSize() const;  // device units of the printer
    double scale() const;
    int pageStride() const;  // pixels from one page's top to the next
    QSize imageSize() const;
    const QImage& pageImage(int page);
    void updateScrollBars();

    GridPrintRenderer* m_renderer;
    QPrinter* m_printer;
    std::list<std::pair<int, QImage>> m_cache;  // most recent first
    int m_rendered = 0;
    int m_lastCurrent = 0;
    static constexpr int Margin = 12;
};
