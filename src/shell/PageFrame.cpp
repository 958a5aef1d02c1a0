/*
 * Builds the parts pages have in common as child widgets, placed in twips that px converts. The
 * constructor makes the head, while listPicker and toolbar add their rows later; each text label
 * made on the way is also put in m_texts. Once the final texts are loaded, fitTexts walks that
 * list to size them, and fitWidth stretches the band. Qt deletes the widgets with their parents,
 * so the frame keeps plain pointers, and a label in m_texts must not be deleted while fitTexts can
 * still run.
 */
#include "PageFrame.h"

#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QWidget>

#include "DialogHead.h"
#include "ShellGlobals.h"

namespace {

using Shell::px;

QRect pxRect(const QRect& twips)
{
    return QRect(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height()));
}

// The look of every page, in one place.
const QString kBandSheet = QStringLiteral("background-color: rgb(231, 238, 247);");
const QString kRuleSheet = QStringLiteral("background-color: rgb(63, 70, 80);");
const QString kCaptionSheet = QStringLiteral("color: rgb(63, 70, 80); background-color: rgb(178, 198, 228);"
                                             " padding-left: 4px;");
const QString kPanelSheet =
    QStringLiteral("background-color: rgb(231, 238, 247); border: 1px solid rgb(165, 198, 231);"
                   " border-radius: 6px;");
constexpr double kHeadingPoints = 12;
constexpr double kTitlePoints = 13.5;

// Sets no size, which is left to fitTexts. The left edge at 900 twips clears the picture, which
// ends at 120 + 720 = 840.
QLabel* headText(QWidget* page, const char* name, const QString& text, int top, double points)
{
    auto* l = new QLabel(text, page);
    l->setObjectName(QString::fromLatin1(name));
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(points);
    l->setFont(f);
    l->move(px(900), px(top));
    return l;
}

}  // namespace

PageFrame::PageFrame(QWidget* page, const Head& head)
    : QObject(page)
    , m_page(page)
{
    setObjectName(QStringLiteral("pageFrame"));
    setBackground(page);

    m_band = new QWidget(page);
    m_band->setObjectName(QStringLiteral("imgBack"));
    m_band->setGeometry(0, 0, px(head.bandWidth), px(1500));
    m_band->setStyleSheet(kBandSheet);
    m_band->lower();

    // With a null icon m_picture stays null, so callers of picture() have to test it.
    if (!head.picture.isNull()) {
        m_picture = new QLabel(page);
        m_picture->setObjectName(QStringLiteral("Image1"));
        m_picture->setGeometry(px(120), px(180), px(720), px(720));
        m_picture->setPixmap(head.picture.pixmap(px(720), px(720)));
    }

    m_heading = headText(page, "Label1", head.heading, 180, kHeadingPoints);
    auto* rule = new QWidget(page);
    rule->setObjectName(QStringLiteral("Line1"));
    // The height is one pixel, not a twip measure, so the line does not depend on px.
    rule->setGeometry(px(900), px(480), px(3420), 1);
    rule->setStyleSheet(kRuleSheet);
    m_title = headText(page, "Label2", head.title, 495, kTitlePoints);
    m_texts = {m_heading, m_title};
}

PageFrame* PageFrame::of(const QWidget* page)
{
    if (!page) {
        return nullptr;
    }
    // Only direct children are searched, which is enough because the constructor makes the page
    // the frame's parent.
    for (QObject* child : page->children()) {
        if (auto* frame = qobject_cast<PageFrame*>(child)) {
            return frame;
        }
    }
    return nullptr;
}

QLabel* PageFrame::listPicker(
    QComboBox* combo, const QRect& comboTwips, const QString& caption, const QPoint& captionTwips)
{
    combo->setObjectName(QStringLiteral("cboList"));
    combo->setEditable(false);
    // The combo keeps the parent it came with, and both this rectangle and the raise are relative
    // to that parent.
    combo->setGeometry(pxRect(comboTwips));
    combo->raise();
    if (caption.isEmpty()) {
        return nullptr;
    }
    auto* l = new QLabel(caption, m_page);
    l->setObjectName(QStringLiteral("Label3"));
    l->move(px(captionTwips.x()), px(captionTwips.y()));
    m_texts.push_back(l);
    return l;
}

PageFrame::Toolbar PageFrame::toolbar(const char* name, const QRect& strip, const QString& caption,
    const char* captionName, const QRect& panel, const char* panelName)
{
    Toolbar t;
    t.strip = new QWidget(m_page);
    t.strip->setObjectName(QString::fromLatin1(name));
    t.strip->setGeometry(pxRect(strip));
    t.panel = new QWidget(t.strip);
    t.panel->setObjectName(QString::fromLatin1(panelName));
    t.panel->setGeometry(pxRect(panel));
    t.panel->setStyleSheet(kPanelSheet);
    if (!caption.isEmpty()) {
        t.caption = new QLabel(caption, t.strip);
        t.caption->setObjectName(QString::fromLatin1(captionName));
        // A starting size only: fitTexts may widen the caption but keeps its height.
        t.caption->setGeometry(0, 0, px(1095), px(255));
        t.caption->setStyleSheet(kCaptionSheet);
        m_texts.push_back(t.caption);
    }
    t.panel->lower();
    return t;
}

void PageFrame::fitWidth(int width)
{
    m_band->resize(width, m_band->height());
}

void PageFrame::fitTexts()
{
    // The parent tells the two kinds apart: heading, title and picker caption sit on the page and
    // take their exact size, while toolbar captions sit on a strip and only grow. A caption 73
    // pixels wide becomes 90 if its text needs 90, but stays 73 if it needs 50, and a later
    // shorter text does not shrink it again.
    for (QWidget* w : m_texts) {
        // A toolbar's caption keeps the strip's design width, or the width its text needs.
        if (w->parentWidget() == m_page) {
            w->adjustSize();
        } else if (w->sizeHint().width() > w->width()) {
            w->resize(w->sizeHint().width(), w->height());
        }
    }
}

QList<QWidget*> PageFrame::texts() const
{
    return m_texts;
}

void PageFrame::setBackground(QWidget* page)
{
    DialogHead::paintWhite(page);
}
