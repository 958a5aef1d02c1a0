// Installed languages and the chooser: the table from the settings, the generated page, a real
// click in the offscreen browser, and closing without a choice.

#include <QApplication>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>

#include "Database.h"
#include "LanguagePaths.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "TestEnvironment.h"
#include "frmLanguagesList.h"
#include "modLanguages.h"

using namespace Module1;

namespace {

QString makeLanguage(const QString& hint)
{
    const QString folder = TestEnvironment::newFolder(hint);
    auto db = vdb::Database::open(folder + "/ide.dat", QString(), vdb::OpenMode::Create);
    db->execScript("CREATE TABLE ide(id INTEGER PRIMARY KEY, text1 TEXT)");
    return folder;
}

class LanguagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frmLanguagesList::install();  // as the program installs it at start
        Settings::setUserFolder(TestEnvironment::newFolder("settings"));
        Settings::setMachineFolder(TestEnvironment::newFolder("machine"));
        Languages::setCurrentLanguagePath(QString());
    }
    void TearDown() override
    {
        modLanguages::setChooser(nullptr);
        Settings::setUserFolder(QString());
        Settings::setMachineFolder(QString());
        Languages::setCurrentLanguagePath(QString());
    }
    void addLanguage(const QString& key, const QString& path, const QString& name)
    {
        SaveSettingX("VL2Languages", key, "Path", path);
        SaveSettingX("VL2Languages", key, "Name", name);
    }
    // Runs `act` on the chooser once its page is shown.
    void whenChooserShown(std::function<void(frmLanguagesList*)> act)
    {
        QTimer::singleShot(0, [act]() {
            auto* chooser = qobject_cast<frmLanguagesList*>(QApplication::activeModalWidget());
            ASSERT_NE(chooser, nullptr) << "the chooser is not shown";
            if (chooser->isPageLoaded()) {
                act(chooser);
                return;
            }
            // Act from the modal loop itself once the page is there (no nested wait).
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = QObject::connect(
                chooser, &frmLanguagesList::pageLoaded, chooser, [act, chooser, connection](bool ok) {
                    QObject::disconnect(*connection);
                    EXPECT_TRUE(ok);
                    act(chooser);
                });
            // A page that never loads, or an act that never answers the chooser, must fail the test
            // rather than leave it waiting for ever.
            QTimer::singleShot(30000, chooser, [chooser]() {
                ADD_FAILURE() << (chooser->isPageLoaded()
                        ? "the chooser was still open 30 s after it was shown"
                        : "the chooser's page did not load");
                chooser->close();
            });
        });
    }
};

// Clicks the first cell of the built-in template (body margin 12, cell link 120 x 88 at 16,16), as a
// user would: once the page is painted. The browser drops input that reaches a page before its first
// frame, and "loaded" can come before that frame, most of all on a loaded machine. The page runs no
// script of its own; the test's probe runs in a world apart from it.
void clickFirstCell(frmLanguagesList* chooser)
{
    QWidget* target = chooser->WebBrowser1->focusProxy();
    ASSERT_NE(target, nullptr);
    const QPoint at(70, 60);
    const QString probe =
        QStringLiteral("(function() {"
                       "  if (!window.__framesSeen) {"
                       "    window.__framesSeen = 0;"
                       "    requestAnimationFrame(function() {"
                       "      window.__framesSeen = 1;"
                       "      requestAnimationFrame(function() { window.__framesSeen = 2; });"
                       "    });"
                       "  }"
                       "  var e = document.elementFromPoint(%1, %2);"
                       "  var a = e && e.closest ? e.closest('a') : null;"
                       "  return window.__framesSeen >= 2 && a !== null && a.href.indexOf('#') >= 0;"
                       "})()")
            .arg(at.x())
            .arg(at.y());
    auto poll = std::make_shared<std::function<void()>>();
    QPointer<frmLanguagesList> guarded(chooser);
    *poll = [guarded, target, at, probe, poll]() {
        if (!guarded) {
            return;
        }
        guarded->WebBrowser1->page()->runJavaScript(
            probe, QWebEngineScript::ApplicationWorld, [guarded, target, at, poll](const QVariant& ready) {
                if (!guarded) {
                    *poll = nullptr;
                    return;
                }
                if (ready.toBool()) {
                    QTest::mouseClick(target, Qt::LeftButton, {}, at);
                    *poll = nullptr;  // the click is the last step: let the closure go
                    return;
                }
                QTimer::singleShot(20, guarded, [poll]() {
                    if (*poll) {
                        (*poll)();
                    }
                });
            });
    };
    (*poll)();
}

}  // namespace

TEST_F(LanguagesTest, TableComesFromTheSettingsAndSkipsFoldersWithoutDatabase)
{
    const QString it = makeLanguage("it");
    addLanguage("IT", it, "Italiano");
    addLanguage("XX", TestEnvironment::newFolder("nodb"), "Broken");
    addLanguage("BI", "", "Built-in");
    modLanguages::setChooser([](const QString&) { return QString("###"); });
    modLanguages::LoadLanguages();
    const auto& langs = modLanguages::InstalledLanguages();
    // The store enumerates its sections in name order.
    ASSERT_EQ(langs.size(), 2);
    EXPECT_EQ(langs[0].LanguageKey, "BI");
    EXPECT_EQ(langs[0].Folder, QString()) << "no path: the built-in language";
    EXPECT_EQ(langs[1].LanguageKey, "IT");
    EXPECT_EQ(langs[1].Folder, it + "/");
    EXPECT_EQ(langs[1].Name, "Italiano");
}

TEST_F(LanguagesTest, MachineWideListCountsOnlyWithoutAUserList)
{
    const QString de = makeLanguage("de");
    {
        QSettings m(Settings::filePath("VL2Languages", true), QSettings::IniFormat);
        m.setValue("DE/Path", de);
        m.setValue("DE/Name", "Deutsch");
    }
    modLanguages::setChooser([](const QString&) { return QString("###"); });
    modLanguages::LoadLanguages();
    ASSERT_EQ(modLanguages::InstalledLanguages().size(), 1);
    EXPECT_EQ(modLanguages::InstalledLanguages()[0].Name, "Deutsch");

    addLanguage("IT", makeLanguage("it"), "Italiano");
    modLanguages::LoadLanguages();
    ASSERT_EQ(modLanguages::InstalledLanguages().size(), 1);
    EXPECT_EQ(modLanguages::InstalledLanguages()[0].LanguageKey, "IT");
}

TEST_F(LanguagesTest, PageOrdersCellsEscapesNamesAndFillsRows)
{
    addLanguage("IT", makeLanguage("it"), "Italiano");
    addLanguage("xyz", makeLanguage("xyz"), "<b>Three</b> & co");
    addLanguage("EN", makeLanguage("en"), "English");
    for (const char* k : {"k1", "k2", "k3"}) {
        addLanguage(k, makeLanguage(k), k);
    }
    modLanguages::setChooser([](const QString&) { return QString("###"); });
    modLanguages::LoadLanguages();
    const auto& langs = modLanguages::InstalledLanguages();
    ASSERT_EQ(langs.size(), 6);
    const QString page = frmLanguagesList::buildPage(
        "<body><!--VL:REPEAT_START--><a "
        "href=\"x.htm#{VL:Lang_ID}\">{vl:lang_name}</a>{VL:Lang_Name}<!--VL:repeat_end--></body>");
    // EN comes first, then IT, then the rest in their order; the ids keep their numbers.
    const int en = page.indexOf("English");
    const int itPos = page.indexOf("Italiano");
    ASSERT_GE(en, 0);
    EXPECT_LT(en, itPos);
    int numberOfEn = 0;
    for (int i = 0; i < langs.size(); ++i) {
        if (langs[i].LanguageKey == "EN") {
            numberOfEn = i + 1;
        }
    }
    EXPECT_TRUE(page.contains(QString("x.htm#EN~%1").arg(numberOfEn)));
    EXPECT_TRUE(page.contains("&lt;b&gt;Three&lt;/b&gt; &amp; co"));
    EXPECT_FALSE(page.contains("<b>Three</b>"));
    EXPECT_TRUE(page.contains("{VL:Lang_Name}")) << "a second field in a cell stays";
    EXPECT_EQ(page.count("<tr>"), 2);
    EXPECT_EQ(page.count("</tr>"), 2);
    EXPECT_EQ(page.count("<td>&nbsp;</td>"), 4);
    EXPECT_FALSE(page.contains("</table>"));
    EXPECT_EQ(frmLanguagesList::entryNumber("xyz~1"), 1);
    EXPECT_EQ(frmLanguagesList::entryNumber("IT3"), 0);
}

TEST_F(LanguagesTest, FirstStartClickOnACellChoosesThatLanguage)
{
    const QString en = makeLanguage("en");
    const QString it = makeLanguage("it");
    addLanguage("IT", it, "Italiano");
    addLanguage("EN", en, "English");
    whenChooserShown([](frmLanguagesList* chooser) { clickFirstCell(chooser); });
    modLanguages::LoadLanguages();
    // EN is placed first, so the first cell is English.
    EXPECT_EQ(GetSettingX("VelmoraInt2", "Main", "LanguagePath"), en + "/");
    EXPECT_EQ(GetSettingX("VelmoraInt2", "Main", "LanguageChosen2"), "1");
    EXPECT_EQ(LangPath(), en + "/");

    // Chosen once: the next start takes the stored folder without asking.
    modLanguages::setChooser([](const QString&) -> QString {
        ADD_FAILURE() << "the chooser must not open again";
        return "###";
    });
    Languages::setCurrentLanguagePath(QString());
    modLanguages::LoadLanguages();
    EXPECT_EQ(LangPath(), en + "/");
}

TEST_F(LanguagesTest, ClosingTheChooserKeepsTheBuiltInLanguage)
{
    addLanguage("IT", makeLanguage("it"), "Italiano");
    addLanguage("EN", makeLanguage("en"), "English");
    SaveSettingX("VelmoraInt2", "Main", "LanguagePath", "/old/choice/");
    whenChooserShown([](frmLanguagesList* chooser) { chooser->close(); });
    modLanguages::LoadLanguages();
    EXPECT_EQ(LangPath(), QString());
    EXPECT_EQ(GetSettingX("VelmoraInt2", "Main", "LanguageChosen2", "unset"), "unset");
    EXPECT_EQ(GetSettingX("VelmoraInt2", "Main", "LanguagePath"), "/old/choice/");
}

TEST_F(LanguagesTest, SettingsPageChoiceAppliesFromTheNextStart)
{
    const QString it = makeLanguage("it");
    addLanguage("IT", it, "Italiano");
    SaveSettingX("VelmoraInt2", "Main", "LanguageChosen2", "2");
    modLanguages::LoadLanguages();
    EXPECT_EQ(LangPath(), QString());

    ScriptedDialogs dialogs;
    QString prompt;
    modLanguages::setChooser([&](const QString& p) {
        prompt = p;
        return it + "/";
    });
    modLanguages::ShowLanguages();
    EXPECT_FALSE(prompt.isEmpty());
    EXPECT_EQ(GetSettingX("VelmoraInt2", "Main", "LanguagePath"), it + "/");
    EXPECT_EQ(LangPath(), QString()) << "the running program keeps its language";
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, 146);
}
