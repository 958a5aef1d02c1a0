/*
 * Builds the common head of a preferences page from plain child widgets at fixed places and gives
 * a page its background; the band and both captions go back to the caller.
 */
#include "PageHead.h"

#include <QLabel>
#include <QWidget>

#include "ShellGlobals.h"

namespace PageHead {

using Shell::px;

Head build(QWidget* page, const QString& title, QStyle::StandardPixmap logo)
{
    Head h;
    // The band is made first: later siblings are painted over earlier ones, so logo and captions
    // stay visible on it.
    h.imgBack = new QWidget(page);
    h.imgBack->setObjectName(QStringLiteral("imgBack"));
    h.imgBack->setGeometry(0, 0, px(13000), px(1500));
    h.imgBack->setStyleSheet(QStringLiteral("background-color: rgb(231, 238, 247);"));
    auto* image1 = new QLabel(page);
    image1->setObjectName(QStringLiteral("Image1"));
    image1->setGeometry(px(60), px(180), px(720), px(720));
    image1->setPixmap(page->style()->standardIcon(logo).pixmap(px(720), px(720)));
    h.label1 = new QLabel(QStringLiteral("#110"), page);
    h.label1->setObjectName(QStringLiteral("Label1"));
    h.label1->move(px(900), px(180));
    QFont f = h.label1->font();
    f.setBold(true);
    f.setPointSizeF(12);
    h.label1->setFont(f);
    h.label2 = new QLabel(title, page);
    h.label2->setObjectName(QStringLiteral("Label2"));
    h.label2->move(px(900), px(480));
    // f still carries the bold set for label1, so the title is bold too.
    f.setPointSizeF(13.5);
    h.label2->setFont(f);
    return h;
}

void setBackground(QWidget* page)
{
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    page->setPalette(pal);
}

}  // namespace PageHead
