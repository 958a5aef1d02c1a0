/*
 * Forwards link clicks from the script to the page object, which also owns the bridge.
 */
#include "HomeLinkBridge.h"

#include "frmWelcome_mdi.h"

HomeLinkBridge::HomeLinkBridge(frmWelcome_mdi* home)
    : QObject(home)
    , m_home(home)
{
    setObjectName(QStringLiteral("home"));
}

void HomeLinkBridge::linkClicked(const QString& href)
{
    m_home->onLocalLink(href);
}
