/*
 * Records the texts of a painted page and then checks how they sit beside each other. A QPainter
 * opened on the device gets its paint engine, which works out device-pixel boxes and appends them
 * to a list the device owns. That list grows with each page painted until clear() empties it, so
 * pages measured one by one need a clear() between them. pageFindings() works on the finished list
 * alone and needs no painter.
 */
#include "PaintedTexts.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>

#include <algorithm>
#include <climits>
#include <cmath>

namespace TextFit {

namespace {

// Takes every drawing call and keeps only the texts.
class TextEngine : public QPaintEngine
{
public:
    // Claiming all features keeps QPainter from emulating any, so texts arrive as text items in
    // logical coordinates.
    explicit TextEngine(QList<PaintedText>* texts)
        : QPaintEngine(QPaintEngine::AllFeatures)
        , m_texts(texts)
    {
    }

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override { }
    Type type() const override { return QPaintEngine::User; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { }
    void drawRects(const QRectF*, int) override { }
    void drawRects(const QRect*, int) override { }
    void drawLines(const QLineF*, int) override { }
    void drawLines(const QLine*, int) override { }
    void drawEllipse(const QRectF&) override { }
    void drawPath(const QPainterPath&) override { }
    void drawPoints(const QPointF*, int) override { }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { }

    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        // The point is on the baseline: y 50 with ascent 12 and descent 3 gives a box from 38 to
        // 53, before the transform.
        const QTransform toDevice = painter()->combinedTransform();
        const QRectF box = toDevice.mapRect(
            QRectF(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        QRectF shown = box;
        // Without a clip clipBoundingRect() is empty, and each text would count as wholly cut.
        if (painter()->hasClipping()) {
            shown = box.intersected(toDevice.mapRect(painter()->clipBoundingRect()));
        }
        m_texts->append({item.text(), box, shown});
    }

private:
    QList<PaintedText>* m_texts;
};

// Boxes share a line when their common height is over half the smaller one: 0–20 and 12–24 share
// 8, more than 6.
bool sameLine(const PaintedText& a, const PaintedText& b)
{
    const double common = std::min(a.box.bottom(), b.box.bottom()) - std::max(a.box.top(), b.box.top());
    return common > std::min(a.box.height(), b.box.height()) / 2;
}

}  // namespace

// The engine keeps a pointer to m_texts, which is declared before m_engine and so outlives it.
PaintedTexts::PaintedTexts(const QSizeF& size, int dpi)
    : m_size(size)
    , m_dpi(dpi)
    , m_engine(std::make_unique<TextEngine>(&m_texts))
{
}

// Defined here because the header only forward-declares QPaintEngine, which unique_ptr must see
// whole to delete.
PaintedTexts::~PaintedTexts() = default;

QPaintEngine* PaintedTexts::paintEngine() const
{
    return m_engine.get();
}

int PaintedTexts::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth:
        return int(std::ceil(m_size.width()));
    case PdmHeight:
        return int(std::ceil(m_size.height()));
    case PdmWidthMM:
        return int(m_size.width() * 25.4 / m_dpi);
    case PdmHeightMM:
        return int(m_size.height() * 25.4 / m_dpi);
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return m_dpi;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(QPaintDevice::devicePixelRatioFScale());
    }
    return 0;
}

QStringList pageFindings(const QList<PaintedText>& texts, const QString& page)
{
    QStringList out;
    QList<PaintedText> shown;
    for (const PaintedText& t : texts) {
        if (t.text.trimmed().isEmpty()) {
            continue;
        }
        // A glyph's worth of slack: the advance of the last glyph may reach a hair past its ink.
        if (t.shown.width() < t.box.width() - 1) {
            out << QStringLiteral("%1: \"%2\" is cut by its column, %3 of its %4 px show")
                       .arg(page, t.text)
                       .arg(std::lround(t.shown.width()))
                       .arg(std::lround(t.box.width()));
        }
        // A text clipped away entirely has been reported above; its null rectangle would otherwise
        // sort as if it stood at x 0.
        if (!t.shown.isEmpty()) {
            shown << t;
        }
    }
    std::sort(shown.begin(), shown.end(),
        [](const PaintedText& a, const PaintedText& b) { return a.shown.left() < b.shown.left(); });
    // Every pair is tried, since the next text by left edge may be on another line.
    for (int i = 0; i < shown.size(); ++i) {
        for (int j = i + 1; j < shown.size(); ++j) {
            const PaintedText& a = shown[i];
            const PaintedText& b = shown[j];
            if (!sameLine(a, b)) {
                continue;
            }
            // Sorting put a's left edge first, so a negative gap means overlap. With heights 40
            // and 48, 10 px are wanted: a gap of 6 runs together, -5 overlaps.
            const double gap = b.shown.left() - a.shown.right();
            const double wanted = std::min(a.box.height(), b.box.height()) / 4;
            if (gap < wanted) {
                out << QStringLiteral("%1: \"%2\" and \"%3\" %4 (%5 px apart, %6 wanted)")
                           .arg(page, a.text, b.text,
                               gap < 0 ? QStringLiteral("overlap") : QStringLiteral("run together"))
                           .arg(std::lround(gap))
                           .arg(std::lround(wanted));
            }
        }
    }
    return out;
}

}  // namespace TextFit
