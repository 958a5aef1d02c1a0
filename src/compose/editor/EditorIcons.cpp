/*
 * Draws the editor's toolbar icons in code, so no image files are needed. icon() makes a
 * transparent 16-pixel canvas, picks the drawing by its key and returns the finished pixmap as a
 * QIcon; an unknown key gives a null icon. The helpers draw the shapes that several keys share and
 * set the pen, font or brush they need, so they leave the painter changed for whatever is drawn
 * after them. pluginIcon() is a separate drawing without a key.
 */
#include "EditorIcons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace EditorIcons {

namespace {

constexpr int kSize = 16;

QPixmap canvas()
{
    QPixmap pm(kSize, kSize);
    // A new pixmap has undefined contents, so it must be cleared before anything is drawn.
    pm.fill(Qt::transparent);
    return pm;
}

void letter(
    QPainter& p, const QString& text, bool bold, bool italic, bool underline, QColor colour = Qt::black)
{
    QFont f(QStringLiteral("DejaVu Serif"));
    f.setPixelSize(13);
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(QRect(0, 0, kSize, kSize - 1), Qt::AlignCenter, text);
}

// Draws count rows three pixels apart, each from its own start to its own end column; spans must
// hold at least count pairs. Four rows from the default top lie at y = 3, 6, 9 and 12.
void lines(QPainter& p, const int (*spans)[2], int count, int top = 3)
{
    p.setPen(QPen(Qt::black, 1));
    for (int i = 0; i < count; ++i) {
        p.drawLine(spans[i][0], top + 3 * i, spans[i][1], top + 3 * i);
    }
}

// A small triangle in columns 1 to 5, reaching three pixels above and below y. It fits beside text
// lines that start at column 6 or later.
void arrow(QPainter& p, bool right, int y)
{
    QPainterPath path;
    if (right) {
        path.moveTo(1, y - 3);
        path.lineTo(5, y);
        path.lineTo(1, y + 3);
    } else {
        path.moveTo(5, y - 3);
        path.lineTo(1, y);
        path.lineTo(5, y + 3);
    }
    path.closeSubpath();
    p.fillPath(path, QColor(0x20, 0x50, 0xb0));
}

void curvedArrow(QPainter& p, bool redo)
{
    p.setPen(QPen(QColor(0x20, 0x50, 0xb0), 2));
    p.setBrush(Qt::NoBrush);
    const QRect r(3, 4, 10, 9);
    // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. Both cases
    // cover the same upper half, one from the right and one from the left, so only the arrow head
    // tells undo from redo.
    p.drawArc(r, redo ? 0 * 16 : 180 * 16, redo ? 180 * 16 : -180 * 16);
    QPainterPath head;
    if (redo) {
        head.moveTo(10, 8);
        head.lineTo(15, 8);
        head.lineTo(13, 4);
    } else {
        head.moveTo(1, 8);
        head.lineTo(6, 8);
        head.lineTo(3, 4);
    }
    head.closeSubpath();
    p.fillPath(head, QColor(0x20, 0x50, 0xb0));
}

// A white bold letter on a coloured tile with rounded corners, inset by one pixel so that the
// corners stay inside the canvas.
void square(QPainter& p, QColor fill, const QString& text)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRect(1, 1, 14, 14), 3, 3);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(12);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter, text);
}

}  // namespace

// Keys are compared exactly, including case.
QIcon icon(const QString& key)
{
    QPixmap pm = canvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Start and end column of each row. Long rows run from 1 to 14; the short ones keep the left
    // edge, the right edge or, with 4 to 11, three pixels of margin on both sides.
    static const int left[4][2] = {{1, 14}, {1, 9}, {1, 14}, {1, 9}};
    static const int centre[4][2] = {{1, 14}, {4, 11}, {1, 14}, {4, 11}};
    static const int right[4][2] = {{1, 14}, {6, 14}, {1, 14}, {6, 14}};
    static const int shifted[4][2] = {{7, 14}, {7, 14}, {7, 14}, {7, 14}};
    if (key == QLatin1String("Bold")) {
        letter(p, QStringLiteral("B"), true, false, false);
    } else if (key == QLatin1String("Italic")) {
        letter(p, QStringLiteral("I"), false, true, false);
    } else if (key == QLatin1String("Underline")) {
        letter(p, QStringLiteral("U"), false, false, true);
    } else if (key == QLatin1String("Left")) {
        lines(p, left, 4);
    } else if (key == QLatin1String("Center")) {
        lines(p, centre, 4);
    } else if (key == QLatin1String("Right")) {
        lines(p, right, 4);
    } else if (key == QLatin1String("Indent") || key == QLatin1String("Unindent")) {
        lines(p, shifted, 4);
        // The triangle is centred on y = 7 and ends at column 5, clear of the lines starting at 7.
        arrow(p, key == QLatin1String("Indent"), 7);
    } else if (key == QLatin1String("Bullets") || key == QLatin1String("Numbers")) {
        static const int items[3][2] = {{6, 14}, {6, 14}, {6, 14}};
        lines(p, items, 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        if (key == QLatin1String("Bullets")) {
            for (int i = 0; i < 3; ++i) {
                // The dots start at 1.8, 4.8 and 7.8 and are 2.5 high, so their centres fall at
                // about 3, 6 and 9, level with the three lines.
                p.drawEllipse(QRectF(1, 1.8 + 3 * i + 0.0, 2.5, 2.5));
            }
        } else {
            QFont f(QStringLiteral("DejaVu Sans"));
            f.setPixelSize(5);
            p.setFont(f);
            p.setPen(Qt::black);
            for (int i = 0; i < 3; ++i) {
                // Each box is six pixels high but only three below the last. They overlap so that
                // the centres, 3, 6 and 9, match the lines while the digits have room.
                p.drawText(QRect(0, 3 * i, 5, 6), Qt::AlignCenter, QString::number(i + 1));
            }
        }
    } else if (key == QLatin1String("Forecolor")) {
        letter(p, QStringLiteral("A"), true, false, false);
        // Drawn after the letter, so the colour bar stays whole where the two meet.
        p.fillRect(QRect(2, 13, 12, 3), QColor(0xd0, 0x10, 0x10));
    } else if (key == QLatin1String("BackColor")) {
        // The marker patch goes first, because the letter has to lie on top of it.
        p.fillRect(QRect(1, 1, 14, 11), QColor(0xff, 0xee, 0x40));
        letter(p, QStringLiteral("A"), true, false, false);
        p.fillRect(QRect(2, 13, 12, 3), QColor(0xff, 0xd0, 0x00));
    } else if (key == QLatin1String("Link")) {
        p.setPen(QPen(QColor(0x20, 0x50, 0xb0), 2));
        p.setBrush(Qt::NoBrush);
        // Two links of a chain: the first spans columns 1 to 9 and the second 7 to 15, one pixel
        // lower, so they overlap by two.
        p.drawRoundedRect(QRectF(1, 5, 8, 5), 2.5, 2.5);
        p.drawRoundedRect(QRectF(7, 6, 8, 5), 2.5, 2.5);
    } else if (key == QLatin1String("Image")) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(0xd8, 0xec, 0xff));
        p.drawRect(QRect(1, 2, 13, 11));
        QPainterPath hill;
        hill.moveTo(2, 12);
        hill.lineTo(6, 6);
        hill.lineTo(9, 10);
        hill.lineTo(11, 8);
        hill.lineTo(14, 12);
        hill.closeSubpath();
        // fillPath uses only the colour given here and draws no outline; the pen and brush set for
        // the frame do not affect it.
        p.fillPath(hill, QColor(0x30, 0x90, 0x30));
        p.setBrush(QColor(0xf0, 0xc0, 0x20));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(10, 3.5, 3, 3));
    } else if (key == QLatin1String("Undo") || key == QLatin1String("Redo")) {
        curvedArrow(p, key == QLatin1String("Redo"));
    } else if (key == QLatin1String("Line")) {
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(1, 8, 14, 8);
    } else if (key == QLatin1String("ViewSource")) {
        QFont f(QStringLiteral("DejaVu Sans Mono"));
        f.setPixelSize(8);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(0x20, 0x50, 0xb0));
        p.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter, QStringLiteral("</>"));
    } else if (key == QLatin1String("Unsubscribe")) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRect(1, 3, 13, 9));
        // The two strokes meet at (7, 8) and form the flap of an envelope; the red cross is drawn
        // last, over its lower right corner.
        p.drawLine(1, 3, 7, 8);
        p.drawLine(14, 3, 7, 8);
        p.setPen(QPen(QColor(0xd0, 0x10, 0x10), 2));
        p.drawLine(9, 9, 15, 15);
        p.drawLine(15, 9, 9, 15);
    } else if (key == QLatin1String("Twitter")) {
        square(p, QColor(0x1d, 0x9b, 0xf0), QStringLiteral("t"));
    } else if (key == QLatin1String("Facebook")) {
        square(p, QColor(0x18, 0x77, 0xf2), QStringLiteral("f"));
    } else if (key == QLatin1String("Google")) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xf9, 0xab, 0x00));
        // Two bars and a dot, 12, 8 and 4 pixels high, all standing on the same base: 2 + 12, 6 +
        // 8 and 10 + 4 each make 14.
        p.drawRect(QRect(10, 2, 4, 12));
        p.setBrush(QColor(0xe3, 0x74, 0x00));
        p.drawRect(QRect(5, 6, 4, 8));
        p.drawEllipse(QRect(1, 10, 4, 4));
    } else if (key == QLatin1String("Ravenmark")) {
        square(p, QColor(0x30, 0x30, 0x40), QStringLiteral("R"));
    } else {
        p.end();
        // A null icon, not an empty picture, so a caller can recognise an unknown key with
        // isNull().
        return QIcon();
    }
    // Painting has to be finished before the pixmap is copied into the icon.
    p.end();
    return QIcon(pm);
}

QIcon pluginIcon()
{
    QPixmap pm = canvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
    p.setBrush(QColor(0x9a, 0xc8, 0x60));
    // The half-pixel offsets put the one-pixel outline on pixel centres, so it stays sharp with
    // antialiasing on.
    p.drawRoundedRect(QRectF(2.5, 4.5, 11, 9), 2, 2);
    // The two prongs end at 1.5 + 3 = 4.5, exactly on the upper edge of the body.
    p.drawRect(QRectF(5.5, 1.5, 2, 3));
    p.drawRect(QRectF(8.5, 1.5, 2, 3));
    p.end();
    return QIcon(pm);
}

}  // namespace EditorIcons
