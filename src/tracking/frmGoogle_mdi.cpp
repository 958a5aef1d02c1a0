#include "frmGoogle_mdi.h"

#include "PageRegistry.h"
#include "ShellGlobals.h"

namespace {

// The analytics account page.
QString accountPage()
{
    return QStringLiteral("https://analytics.google.com/analytics/settings/?et=reset");
}

}  // namespace

frmGoogle_mdi::frmGoogle_mdi(QWidget* parent)
    : ServiceBrowserPage(spec(), parent)
{
}

ServiceBrowserPage::Spec frmGoogle_mdi::spec()
{
    Spec s;
    s.key = QString::fromLatin1(Shell::PageKey::Google);
    s.caption = QStringLiteral("Google Analytics");
    s.doNotShowKey = QStringLiteral("DoNotShowGAIntro");
    s.introPage = QStringLiteral("googleanalytics_intro.htm");
    s.doNotShowCommand = QStringLiteral("GADonotshow01=1");
    s.registerCommand = QStringLiteral("GARegister01=");
    s.loginCommand = QStringLiteral("GALogin01=");
    s.infoCommand = QStringLiteral("GAInfo01=");
    s.home = &accountPage;
    s.registerPage = &accountPage;
    s.loginPage = &accountPage;
    s.infoPage = &accountPage;
    return s;
}

void frmGoogle_mdi::registerPage()
{
    PageRegistry::registerFactory(QString::fromLatin1(Shell::PageKey::Google),
                                  [](QWidget* parent) -> QWidget* { return new frmGoogle_mdi(parent); });
}
