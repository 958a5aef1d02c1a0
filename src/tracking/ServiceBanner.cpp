/*
 * Builds a flat button that covers the head of a dialog and opens the service's home page when
 * clicked.
 */
#include "ServiceBanner.h"

#include "DesktopOpen.h"
#include "ErrorTrap.h"
#include "RavenmarkService.h"

ServiceBanner::ServiceBanner(int widthPx, int heightPx, QWidget* parent)
    : QPushButton(parent)
{
    setObjectName(QStringLiteral("cmdRavenmark"));
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Placed by hand at the top left corner, so the caller gives the full size in pixels and no
    // layout is needed.
    setGeometry(0, 0, widthPx, heightPx);
    setText(QStringLiteral("Ravenmark"));
    setStyleSheet(
        QStringLiteral("QPushButton { background: #EEEEEE; border: none; font-size: 16pt; color: #31618F; }"
                       "QPushButton:hover { background: #F8F8F8; }"));
    connect(this, &QPushButton::clicked, this, &ServiceBanner::cmdRavenmark_Click);
}

void ServiceBanner::cmdRavenmark_Click()
{
    // window() hands over the dialog around the banner, not the banner itself, as the parent.
    VBW_PROC("ServiceBanner", "cmdRavenmark_Click");
    // A desktop without a browser is said, with the address to open by hand.
    DesktopOpen::openOrSay(modRavenmark::RavenmarkHomeUrl_New(), window());
}
