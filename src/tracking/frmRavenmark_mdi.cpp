#include "frmRavenmark_mdi.h"

#include "PageRegistry.h"
#include "RavenmarkService.h"
#include "ShellGlobals.h"

frmRavenmark_mdi::frmRavenmark_mdi(QWidget* parent)
    : ServiceBrowserPage(spec(), parent)
{
}

ServiceBrowserPage::Spec frmRavenmark_mdi::spec()
{
    Spec s;
    s.key = QString::fromLatin1(Shell::PageKey::Ravenmark);
    s.caption = QStringLiteral("Ravenmark");
    s.doNotShowKey = QStringLiteral("DoNotShowRavenmarkIntro");
    s.introPage = QStringLiteral("ravenmark_intro.htm");
    s.doNotShowCommand = QStringLiteral("RavenmarkDonotshow01=1");
    s.registerCommand = QStringLiteral("RavenmarkRegister01=");
    s.loginCommand = QStringLiteral("RavenmarkLogin01=");
    s.infoCommand = QStringLiteral("RavenmarkInfo01=");
    s.home = &modRavenmark::RavenmarkLoginUrl_New;
    s.registerPage = &modRavenmark::RavenmarkRegisterUrl_New;
    s.loginPage = &modRavenmark::RavenmarkLoginUrl_New;
    s.infoPage = &modRavenmark::RavenmarkHomeUrl_New;
    s.serviceButtons = true;
    return s;
}

void frmRavenmark_mdi::registerPage()
{
    PageRegistry::registerFactory(QString::fromLatin1(Shell::PageKey::Ravenmark),
                                  [](QWidget* parent) -> QWidget* { return new frmRavenmark_mdi(parent); });
}
