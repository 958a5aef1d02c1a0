// Message tables: number -> text id, the current language before the built-in one, the
// references that stay visible, line breaks and the trimmed merge-tag texts.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "LanguageFixture.h"
#include "LanguagePaths.h"
#include "Messages.h"
#include "Settings.h"

using namespace Module1;

namespace {

// Checks message lookup and language-folder lookup by building small throwaway folders, pointing
// the process-wide language paths at them and comparing what comes back. A lookup loads the tables
// from the folders set at that moment, and they then stay loaded, so a path must be set before the
// first lookup or be followed by an unload. The fixture unloads before and after a test for that
// reason. The folder tests further down run without the fixture and reset the paths they change
// themselves.
class MessagesTest : public ::testing::Test
{
protected:
    void SetUp() override { Messages::unloadTables(); }
    void TearDown() override
    {
        // The paths and the loaded tables outlive the test object, so both are reset; otherwise
        // the next test could read texts from this one's folder.
        Languages::setBuiltInLanguagePath(QString());
        Languages::setCurrentLanguagePath(QString());
        Messages::unloadTables();
    }
    // Every text is "t<id>", so a lookup shows which id it reached.
    static std::map<int, QString> numbered(std::initializer_list<int> ids)
    {
        std::map<int, QString> m;
        for (int id : ids) {
            m[id] = QString("t%1").arg(id);
        }
        return m;
    }
};

// One expected pair: looking up the message number must reach the text stored under the text id,
// so {5, 15} means message 5 shows text 15.
struct Spot
{
    int message;
    int textId;
};

}  // namespace

TEST_F(MessagesTest, MainTableMapsNumbersToTextIds)
{
    const Spot spots[] = {{0, 173}, {5, 15}, {9, 68}, {15, 172}, {29, 158}, {30, 135}, {31, 157}, {51, 137},
        {71, 280}, {76, 285}, {79, 290}, {84, 307}, {85, 306}, {88, 234}, {98, 353}, {102, 219}};
    std::map<int, QString> texts;
    // Each sampled id gets a text that names it, so a wrong table entry shows up as another text
    // or as a "#id" reference. Message 5 has to give "t15".
    for (const Spot& s : spots) {
        texts[s.textId] = QString("t%1").arg(s.textId);
    }
    Languages::setBuiltInLanguagePath(makeLanguageFolder(texts));
    for (const Spot& s : spots) {
        EXPECT_EQ(Messaggio(s.message), QString("t%1").arg(s.textId)) << s.message;
    }
    // A number outside the table gives an empty text. That differs from a number inside it whose
    // text is missing, which gives "#" and the id, as message 1 does below.
    EXPECT_EQ(Messaggio(103), QString());
    EXPECT_EQ(Messaggio(-1), QString());
    // A label whose text no database holds shows its reference.
    EXPECT_EQ(Messaggio(1), "#183");
}

TEST_F(MessagesTest, SecondTableMapsNumbersToTextIds)
{
    // The offset is 400 at first (23 to 423) but shifts later: 132 gives 532 while 133 gives 534.
    // 143 leaves the range for 219, and 200 and 255 share id 50000, so the mapping cannot be
    // replaced by an addition.
    const Spot spots[] = {{0, 400}, {23, 423}, {26, 426}, {33, 433}, {132, 532}, {133, 534}, {143, 219},
        {149, 592}, {150, 601}, {165, 616}, {166, 619}, {200, 50000}, {255, 50000}};
    std::map<int, QString> texts;
    for (const Spot& s : spots) {
        texts[s.textId] = QString("t%1").arg(s.textId);
    }
    // Replaces the "t50000" the loop stored and has to come before the folder is made. The
    // comparison below reads the expected text from this map, so it follows the change.
    texts[50000] = "EN";
    Languages::setBuiltInLanguagePath(makeLanguageFolder(texts));
    for (const Spot& s : spots) {
        EXPECT_EQ(Release2::MessaggioRel2(s.message), texts[s.textId]) << s.message;
    }
    // Some of these lie between valid numbers, such as 24 and 25 between 23 and 26. Gaps give an
    // empty text too, not a reference.
    for (int missing : {24, 25, 31, 167, 199, 254, -1}) {
        EXPECT_EQ(Release2::MessaggioRel2(missing), QString()) << missing;
    }
    EXPECT_EQ(Release2::LanguageID(), "EN");
}

TEST_F(MessagesTest, CurrentLanguageComesFirstAndTheBuiltInFillsItsGaps)
{
    // Text 173 is in both folders, 183 only in the built-in one and 182 in neither. Messages 0, 1
    // and 2 therefore show the current language, the built-in text and the bare reference in turn.
    Languages::setBuiltInLanguagePath(
        makeLanguageFolder({{173, "built-in 173"}, {183, "built-in 183"}}, "builtin"));
    Languages::setCurrentLanguagePath(makeLanguageFolder({{173, "lingua 173"}, {50000, "IT"}}, "it"));
    EXPECT_EQ(Messaggio(0), "lingua 173");
    EXPECT_EQ(Messaggio(1), "built-in 183");
    EXPECT_EQ(Messaggio(2), "#182");
    // IDE takes the text id itself, so 183 here reaches the same text as message 1 above.
    EXPECT_EQ(IDE(183), "built-in 183");
    EXPECT_EQ(IDE(999999), "#999999");
    EXPECT_EQ(Release2::LanguageID(), "IT");

    // The tables keep the language they loaded with until they are unloaded.
    Languages::setCurrentLanguagePath(QString());
    EXPECT_EQ(Messaggio(0), "lingua 173");
    // Dropping the tables makes the next lookup load again, now with only the built-in folder set.
    Messages::unloadTables();
    EXPECT_EQ(Messaggio(0), "built-in 173");
}

TEST_F(MessagesTest, StoredConventionsAndTrimmedMergeTags)
{
    // In these literals "\\n" is a backslash and an n in the stored text. The lookup turns that
    // pair into a real line break but leaves the capital "\\N" alone, and it writes the single
    // ellipsis character as three dots.
    Languages::setBuiltInLanguagePath(
        makeLanguageFolder({{173, "two\\nlines\\Nkept"}, {226, "  [Name]  "}, {227, " [Email]"},
            {355, "wait\u2026 "}, {356, "\t[Id] "}, {183, "  kept  "}, {401, "a\\nb"}, {402, "a\\Nb"}}));
    EXPECT_EQ(Messaggio(0), "two\nlines\\Nkept");
    // Trimming depends on the message number: 52, 53 and 101 lose their outer spaces, while 100
    // and 1 keep theirs.
    EXPECT_EQ(Messaggio(52), "[Name]");
    EXPECT_EQ(Messaggio(53), "[Email]");
    EXPECT_EQ(Messaggio(100), "wait... ");
    EXPECT_EQ(Messaggio(101), "\t[Id]") << "only spaces are trimmed";
    EXPECT_EQ(Messaggio(1), "  kept  ");
    EXPECT_EQ(Release2::MessaggioRel2(1), "a\nb");
    EXPECT_EQ(Release2::MessaggioRel2(2), "a\\Nb");
}

TEST_F(MessagesTest, ComponentErrorNumbersAndAddressBookFields)
{
    Languages::setBuiltInLanguagePath(makeLanguageFolder(
        {{1061, "refused"}, {1101, "host"}, {3038, "c38"}, {1004, "intr"}, {926, "f26"}, {900, "f0"}}));
    // The error number is folded onto a text id by range: 10061 gives 1061, 11001 gives 1101 and
    // 30038 gives 3038. 30001 is in range but has no text here, so its reference shows.
    EXPECT_EQ(MessaggioErrore(10061), "refused");
    EXPECT_EQ(MessaggioErrore(10004), "intr");
    EXPECT_EQ(MessaggioErrore(11001), "host");
    EXPECT_EQ(MessaggioErrore(30038), "c38");
    EXPECT_EQ(MessaggioErrore(30001), "#3001");
    // Numbers that belong to no range or fall in a gap, such as 10062 right after 10061, give an
    // empty text and never a reference.
    for (int none : {10062, 9999, 10100, 11000, 30101, 0, -1, 31000}) {
        EXPECT_EQ(MessaggioErrore(none), QString()) << none;
    }
    // The field number is added to 900, so 26 reads text 926. 27 is past the last field and gives
    // an empty text instead of "#927".
    EXPECT_EQ(CampoOutlook(26), "f26");
    EXPECT_EQ(CampoOutlook(0), "f0");
    EXPECT_EQ(CampoOutlook(27), QString());
}

TEST_F(MessagesTest, NoDatabaseLeavesEveryReferenceVisible)
{
    Languages::setBuiltInLanguagePath(TestEnvironment::newFolder("empty"));
    EXPECT_EQ(Messaggio(0), "#173");
    EXPECT_EQ(Release2::LanguageID(), "#50000");
    EXPECT_EQ(MessaggioErrore(10061), "#1061");
}

TEST_F(MessagesTest, EmptyAndNullTextsMakeTheMessageEmpty)
{
    // An id that is stored with an empty or null text counts as found, so no "#173" appears for
    // it.
    Languages::setBuiltInLanguagePath(makeLanguageFolder({{173, ""}, {183, QString()}}));
    EXPECT_EQ(Messaggio(0), QString());
    EXPECT_EQ(Messaggio(1), QString());
}

TEST(LanguageFolders, TheLanguagesCopyWinsAndTheBuiltInFillsIn)
{
    const QString builtIn = TestEnvironment::newFolder("builtin") + "/";
    const QString lang = TestEnvironment::newFolder("lang") + "/";
    QDir().mkpath(builtIn + "html");
    QDir().mkpath(lang + "html/welcome_pro.htm.d");
    QDir().mkpath(lang + "html");
    // Empty files are enough, because the lookup goes by presence alone. welcome_pro.htm exists on
    // both sides to show which copy wins.
    for (const QString& f : {builtIn + "html/welcome_pro.htm", builtIn + "html/only_builtin.htm",
             builtIn + "ide.dat", lang + "html/welcome_pro.htm", builtIn + "tipofday.txt"}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QDir().mkpath(lang + "html/folder_named.htm");
    Languages::setBuiltInLanguagePath(builtIn);
    Languages::setCurrentLanguagePath(QString());
    EXPECT_EQ(PagePath("welcome_pro.htm"), builtIn + "html/welcome_pro.htm");
    // No index.htm was made anywhere, and a missing help page gives the blank page address instead
    // of an empty path.
    EXPECT_EQ(HelpPath("index.htm"), "about:blank");
    Languages::setCurrentLanguagePath(lang);
    EXPECT_EQ(LangPath(), lang);
    EXPECT_EQ(PagePath("welcome_pro.htm"), lang + "html/welcome_pro.htm");
    EXPECT_EQ(PagePath("only_builtin.htm"), builtIn + "html/only_builtin.htm");
    EXPECT_EQ(PagePath("folder_named.htm"), "about:blank") << "a folder is not the file";
    EXPECT_EQ(IdePath("ide.dat"), builtIn + "ide.dat") << "the language has no database of its own";
    EXPECT_EQ(TipsFilename(), builtIn + "tipofday.txt");
    // An empty name asks for the folder itself. The language folder is chosen only once it
    // directly holds a plain file; its html subfolder does not count, so the answer changes after
    // tipofday.txt is created below.
    EXPECT_EQ(IdePath(""), builtIn) << "the language folder holds no plain file";
    QFile own(lang + "tipofday.txt");
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();
    EXPECT_EQ(IdePath(""), lang);
    EXPECT_EQ(TipsFilename(), lang + "tipofday.txt");
    Languages::setBuiltInLanguagePath(TestEnvironment::newFolder("empty"));
    Languages::setCurrentLanguagePath(QString());
    // With the file in neither folder IdePath gives an empty text, unlike PagePath, which gives
    // "about:blank".
    EXPECT_EQ(IdePath("tipofday.txt"), QString());
    EXPECT_EQ(IdePath(""), QString());
    Languages::setBuiltInLanguagePath(QString());
}

TEST(LanguageFolders, TheBuiltInPagesAndTipsAreFoundWhereTheBuildPutsThem)
{
    Languages::setBuiltInLanguagePath(QString());
    Languages::setCurrentLanguagePath(QString());
    const QString builtIn = BuiltInLanguagePath();
    // Both sides are made canonical so that links or ".." parts in either spelling do not matter.
    // With no path set, the built-in folder has to be found without help.
    EXPECT_EQ(QDir(builtIn).canonicalPath(),
        QDir(QStringLiteral(VELMORA_BINARY_DIR "/share/velmora2/languages/English")).canonicalPath());
    for (const char* page : {"welcome_pro.htm", "welcome_video.htm"}) {
        SCOPED_TRACE(page);
        const QString path = PagePath(page);
        EXPECT_EQ(path, builtIn + "html/" + page);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("<html"));
    }
    const QString tips = TipsFilename();
    EXPECT_EQ(tips, builtIn + "tipofday.txt");
    QFile t(tips);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_FALSE(t.readAll().trimmed().isEmpty());
    // The source tree's own level of the pages is not copied along.
    EXPECT_FALSE(QFileInfo::exists(builtIn + "pages"));
}

TEST(LanguageFolders, ForcedTipsAreSwitchedOnBeforeTheWindowShows)
{
    Settings::setUserFolder(TestEnvironment::newFolder("tips"));
    Module1::SaveSettingX("VelmoraInt2", "Main", "ShowTips", "0");
    QStringList seen;
    Languages::setTipWindow([&] { seen.append(Module1::GetSettingX("VelmoraInt2", "Main", "ShowTips")); });
    ShowTips(false);
    ShowTips(true);
    EXPECT_EQ(seen, (QStringList{"0", "1"}));
    // The callback holds a reference to the local list, so it must be removed before the test
    // returns.
    Languages::setTipWindow(nullptr);
    Settings::setUserFolder(QString());
}
