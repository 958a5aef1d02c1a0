// The database-engine window: its two links open pages of the redirect service in the browser,
// and only when the installation names a web address for that service.
#include <QLabel>
#include <QList>
#include <QUrl>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "RedirectPage.h"
#include "StartupTestSupport.h"
#include "StoreGlobals.h"
#include "UrlCatcher.h"
#include "frmTestDb.h"

namespace {

struct LinkCase
{
    const char* name;
    const char* service;  // Main\RedirectServiceBase; nullptr = not set
    const char* site;  // what lblSito opens, "%1" for the language code; nullptr = nothing
    const char* vista;  // the same for lblVista
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class EngineWindowLinks : public ::testing::TestWithParam<LinkCase>
{
protected:
    void SetUp() override
    {
        box.enter();
        StartUp::setEngineProbe([] {
            return Module1::EngineProbe{true, QStringLiteral("no engine in this test")};
        });
    }
    void TearDown() override
    {
        StartUp::setEngineProbe(nullptr);
        DaoMissing = false;
    }
    Sandbox box;
};

TEST_P(EngineWindowLinks, OpenThePagesOfTheNamedRedirectServiceOnly)
{
    const LinkCase& c = GetParam();
    if (c.service) {
        box.setSetting("Main", "RedirectServiceBase", QString::fromLatin1(c.service));
    }
    UrlCatcher caught({"http", "https", "ftp", "file", "javascript", "mailto"});
    frmTestDb window;
    EXPECT_TRUE(DaoMissing);
    window.show();
    // The second link belongs to the reinstall hint; shown here so that it can be clicked.
    window.lblVista()->show();
    QTest::mouseClick(window.lblSito(), Qt::LeftButton);
    QTest::mouseClick(window.lblVista(), Qt::LeftButton);
    EXPECT_TRUE(window.isVisible());  // the window stays up

    QList<QUrl> expected;
    for (const char* page : {c.site, c.vista}) {
        if (page) {
            expected << QUrl(QString::fromLatin1(page).arg(Release2::LanguageCode()));
        }
    }
    EXPECT_EQ(caught.urls, expected);
    EXPECT_EQ(window.lblSito()->cursor().shape(), c.site ? Qt::PointingHandCursor : Qt::ArrowCursor);
    EXPECT_EQ(window.lblSito()->font().underline(), c.site != nullptr);
    window.close();
}

INSTANTIATE_TEST_SUITE_P(Services, EngineWindowLinks,
    ::testing::Values(LinkCase{"NoServiceNamed", nullptr, nullptr, nullptr},
        LinkCase{"EmptyService", "", nullptr, nullptr},
        LinkCase{"HttpsService", "https://127.0.0.1/redirect/",
            "https://127.0.0.1/redirect/redirect.php?key=dao&language=%1",
            "https://127.0.0.1/redirect/redirect.php?key=vista&language=%1"},
        LinkCase{"HttpServiceWithoutFinalSlash", "http://127.0.0.1:8080/r",
            "http://127.0.0.1:8080/r/redirect.php?key=dao&language=%1",
            "http://127.0.0.1:8080/r/redirect.php?key=vista&language=%1"},
        LinkCase{"NotAWebAddress", "ftp://127.0.0.1/redirect/", nullptr, nullptr},
        LinkCase{"ScriptInsteadOfAnAddress", "javascript:alert(1)", nullptr, nullptr}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

}  // namespace
