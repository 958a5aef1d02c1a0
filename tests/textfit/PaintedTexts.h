#pragma once

// The texts a painter draws on a page, as the painter hands them to the device: each text item
// with the box its glyphs take and the part of that box the painter's clip lets show, both in
// device pixels. A page painted onto a PaintedTexts device is measured, not shown.

#include <QList>
#include <QPaintDevice>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>

class QPaintEngine;

namespace TextFit {

struct PaintedText
{
    QString text;
    QRectF box;  // the whole text: its advance, from its ascent to its descent
    QRectF shown;  // what the clip leaves of it
};

class PaintedTexts : public QPaintDevice
{
public:
    // A page of `size` device pixels at `dpi` (the printer's).
    PaintedTexts(const QSizeF& size, int dpi);
    ~PaintedTexts() override;

    QPaintEngine* paintEngine() const override;
    const QList<PaintedText>& texts() const { return m_texts; }
    void clear() { m_texts.clear(); }

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSizeF m_size;
    int m_dpi;
    QList<PaintedText> m_texts;
    std::unique_ptr<QPaintEngine> m_engine;
};

// Texts of one line of the page that stand on each other or closer than a quarter of their
// height (the columns of a printed grid run into each other), and texts that the clip cuts
// (cut in the middle of a glyph rather than ended with an ellipsis). `page` names the page.
QStringList pageFindings(const QList<PaintedText>& texts, const QString& page);

}  // namespace TextFit
