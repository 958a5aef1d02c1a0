#pragma once

// How readable a shown text is: the contrast (WCAG's ratio, 1 to 21) between the darkest ink of
// a widget as painted and the colour it stands on. A text drawn greyed, as if disabled, stays
// below 4.5.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace InkContrast {

inline double luminance(const QColor& c)
{
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

inline double ratio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of `w`'s darkest painted pixel against `ground`.
inline double ofWidget(QWidget* w, const QColor& ground)
{
    const QImage img = w->grab().toImage();
    QColor darkest = ground;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (luminance(c) < luminance(darkest)) {
                darkest = c;
            }
        }
    }
    return ratio(darkest, ground);
}

}  // namespace InkContrast
