#include "frmGoogle_mdi.h"

#include "ShellGlobals.h"

namespace {

// The analytics account page.
QString accountPage()
{
    return QStringLiteral("https://analytics.google.com/analytics/settings/?et=reset");
}

}  // namespace

ServiceBrowserPage::Setup frmGoogle_mdi::setup()
{
    Setup s = Setup::named(Shell::PageKey::Google, QStringLiteral("Google Analytics"),
        QStringLiteral("googleanalytics_intro.htm"), QStringLiteral("GA"));
    // One address serves for all four.
    s.home = s.registerPage = s.loginPage = s.infoPage = &accountPage;
    return s;
}
