// Redirect addresses: the base from the settings, the key and the language code as query values.

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "LanguageFixture.h"
#include "LanguagePaths.h"
#include "Messages.h"
#include "RedirectPage.h"
#include "Settings.h"

namespace {

// Checks how a redirect address is put together from the base in the settings, the caller's key
// and the language code. The code comes from text 50000 of the message tables, so the fixture
// isolates the settings folder and unloads the tables around a test.
class RedirectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings::setUserFolder(TestEnvironment::newFolder("redirect"));
        Messages::unloadTables();
    }
    void TearDown() override
    {
        Settings::setUserFolder(QString());
        Languages::setBuiltInLanguagePath(QString());
        Messages::unloadTables();
    }
    void useLanguageCode(const QString& code)
    {
        Languages::setBuiltInLanguagePath(makeLanguageFolder({{50000, code}}));
        // Without this unload a second call in the same test would still see the previous code.
        Messages::unloadTables();
    }
};

}  // namespace

TEST_F(RedirectTest, KeyAndLanguageGoIntoTheQuery)
{
    Module1::SaveSettingX("VelmoraInt2", "Main", "RedirectServiceBase", "http://127.0.0.1:8080/redirect");
    useLanguageCode("EN");
    EXPECT_EQ(Release2::RedirectPage("plugins"),
        "http://127.0.0.1:8080/redirect/redirect.php?key=plugins&language=EN");
    EXPECT_EQ(Release2::RedirectPage(""), "http://127.0.0.1:8080/redirect/redirect.php?key=&language=EN");
    // A key from anywhere cannot add query items of its own.
    const QUrl url(Release2::RedirectPage("a&language=XX#frag"));
    const QUrlQuery q(url);
    EXPECT_EQ(q.queryItemValue("key", QUrl::FullyDecoded), "a&language=XX#frag");
    EXPECT_EQ(q.allQueryItemValues("language"), QStringList{"EN"});
    EXPECT_TRUE(url.fragment().isEmpty());
}

TEST_F(RedirectTest, OnlyTwoLetterCodesAndHttpBasesAreTaken)
{
    struct Case
    {
        const char* stored;
        const char* code;
    };
    // "it" is raised to "IT"; a wrong length or a character that is no letter falls back to "EN".
    const Case cases[] = {{"it", "IT"}, {"EN", "EN"}, {"ITA", "EN"}, {"", "EN"}, {"I1", "EN"}, {"x&y", "EN"}};
    for (const Case& c : cases) {
        useLanguageCode(c.stored);
        EXPECT_EQ(Release2::LanguageCode(), c.code) << c.stored;
    }
    // With no database the language id reads "#50000", which must not reach the address.
    Languages::setBuiltInLanguagePath(TestEnvironment::newFolder("nolang"));
    Messages::unloadTables();
    EXPECT_EQ(Release2::LanguageCode(), "EN") << "\"#50000\" is no code";

    // A stored base with another scheme is ignored in favour of the https default.
    Module1::SaveSettingX("VelmoraInt2", "Main", "RedirectServiceBase", "file:///etc/");
    EXPECT_TRUE(Release2::RedirectServiceBase().startsWith("https://"));
    Module1::SaveSettingX("VelmoraInt2", "Main", "RedirectServiceBase", "javascript:alert(1)");
    EXPECT_TRUE(Release2::RedirectServiceBase().startsWith("https://"));
}
