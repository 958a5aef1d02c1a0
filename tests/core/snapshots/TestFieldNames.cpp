// Field names and merge tags: the arrays, the tag list, what reaches the windows that show them,
// and the names whose tags would clash.
#include <QDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "Database.h"
#include "FieldNames.h"
#include "FieldNamesObservers.h"
#include "Messages.h"
#include "ScriptedDialogs.h"
#include "Schema.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"

namespace {

// What each window's role receives, as the program's wiring hands it on to the window.
struct Received
{
    QStringList tagLists;
    std::vector<std::array<QString, 17>> captions;
    int namesPage = 0;
    int searchWindow = 0;
};

class FieldNamesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString path = TestEnvironment::newFolder("list") + "/list.db";
        Schema::createFile(path, Schema::Kind::List);
        db = vdb::Database::open(path);
        // Gives three fields usable names and the next three an empty, a blank and a Null one. The
        // columns left out keep what the new file holds, which the tests expect to be Info5 to
        // Info13.
        db->exec("UPDATE fieldnames SET name = ?, email = ?, info1 = ?, info2 = ?, info3 = ?, info4 = ?",
            {QString("Nome"), QString("E-mail"), QString("Città Natale"), QString(""), QString("   "),
                QVariant()});
    }
    // The roles capture this and are kept outside the fixture, so a later reading would call into
    // a destroyed object if they stayed.
    void TearDown() override { FieldNames::setObservers({}); }
    // Every role installed, each recording what it was given.
    void observe()
    {
        FieldNames::Observers o;
        o.composerTags = [this](const QString& list) { received.tagLists << list; };
        o.gridCaptions = [this](const std::array<QString, 17>& c) { received.captions.push_back(c); };
        o.namesPage = [this] { ++received.namesPage; };
        o.searchWindow = [this] { ++received.searchWindow; };
        FieldNames::setObservers(std::move(o));
    }
    // Keyed by column number, so that a test can look a caption up directly and see from count()
    // that a column has none.
    static std::map<int, QString> gridCaptions(const std::array<QString, 17>& c, bool tableView)
    {
        std::map<int, QString> out;
        for (const FieldNames::ColumnCaption& cc : FieldNames::gridColumnCaptions(c, tableView))
            out[cc.column] = cc.caption;
        return out;
    }
    std::unique_ptr<vdb::Database> db;
    Received received;
};

}  // namespace

TEST_F(FieldNamesTest, ArraysFollowTheirIndexTables)
{
    FieldNames::update(*db);
    // Name comes before e-mail here, and from info3 on the field infoN lies at N + 3: info5 at 8,
    // info13 at 16. Index 2 belongs to no field.
    const auto& c = Module1::FieldCaptions;
    EXPECT_EQ(c[0], "Nome");
    EXPECT_EQ(c[1], "E-mail");
    EXPECT_EQ(c[2], "");
    EXPECT_EQ(c[3], "Città Natale");
    EXPECT_EQ(c[4], "");
    EXPECT_EQ(c[5], "");
    EXPECT_EQ(c[6], "   ");
    EXPECT_EQ(c[7], "");
    EXPECT_EQ(c[8], "Info5");
    EXPECT_EQ(c[11], "Info8");
    EXPECT_EQ(c[12], "Info9");
    EXPECT_EQ(c[16], "Info13");

    // Tags put e-mail before name, and infoN lies at N + 1. A name is lower-cased, loses its
    // accents and has blanks turned to underscores between two # signs: "Città Natale" gives
    // #citta_natale#.
    const auto& t = Module1::FieldTags;
    EXPECT_EQ(t[0], "#e-mail#");
    EXPECT_EQ(t[1], "#nome#");
    EXPECT_EQ(t[2], "#citta_natale#");
    EXPECT_EQ(t[3], "");  // empty name
    EXPECT_EQ(t[4], "");  // blanks only
    EXPECT_EQ(t[5], "");  // Null
    EXPECT_EQ(t[6], "#info5#");
    EXPECT_EQ(t[14], "#info13#");
}

TEST_F(FieldNamesTest, TagListSkipsNamelessFieldsAndKeepsNumberedAndMessageTags)
{
    FieldNames::update(*db);
    const QStringList words = FieldNames::tagWords(Module1::FieldTags);
    QStringList expected = {"#e-mail#", "#nome#", "#citta_natale#"};
    for (int n = 5; n <= 13; ++n) {
        expected << QString("#info%1#").arg(n);
    }
    for (int n = 1; n <= 15; ++n) {
        expected << QString("#%1#").arg(n);
    }
    for (int m : {52, 54, 101}) {
        expected << Module1::Messaggio(m).split(' ', Qt::SkipEmptyParts);
    }
    EXPECT_EQ(words, expected);
    // Three named tags, nine from info5 to info13 and fifteen numbered ones make 27, which leaves
    // room for six from the messages.
    EXPECT_LE(words.size(), 33);
    EXPECT_EQ(FieldNames::tagList(Module1::FieldTags), expected.join(' '));
}

TEST_F(FieldNamesTest, EveryRoleIsToldOncePerReadingAndNoRoleIsNeeded)
{
    // Without the program's wiring the names are still read; nobody is told.
    Module1::FieldCaptions = {};
    // The captions are global and outlive a test, so they were emptied first: "Nome" can then come
    // from this reading alone.
    FieldNames::update(*db);
    EXPECT_EQ(Module1::FieldCaptions[0], "Nome");
    EXPECT_TRUE(received.tagLists.isEmpty());

    observe();
    FieldNames::update(*db);
    const QString list = FieldNames::tagList(Module1::FieldTags);
    EXPECT_EQ(received.tagLists, QStringList({list}));
    ASSERT_EQ(received.captions.size(), 1u);
    EXPECT_EQ(received.captions[0], Module1::FieldCaptions);
    EXPECT_EQ(received.namesPage, 1);
    EXPECT_EQ(received.searchWindow, 1);
}

TEST_F(FieldNamesTest, WindowsReceiveTagsCaptionsAndNames)
{
    observe();
    FieldNames::update(*db);
    const QString list = FieldNames::tagList(Module1::FieldTags);
    EXPECT_EQ(received.tagLists, QStringList({list}));

    ASSERT_EQ(received.captions.size(), 1u);
    // Columns are numbered apart from both arrays: infoN goes to N + 3 up to info8 at 11, and to N
    // + 6 from info9 at 15.
    auto captions = gridCaptions(received.captions[0], false);
    EXPECT_EQ(captions[2], "E-mail");
    EXPECT_EQ(captions[3], "Nome");
    EXPECT_EQ(captions[4], "Città Natale");
    EXPECT_EQ(captions[6], "   ");
    EXPECT_EQ(captions[11], "Info8");
    EXPECT_EQ(captions[15], "Info9");
    EXPECT_EQ(captions[19], "Info13");
    EXPECT_FALSE(captions.count(14));
    EXPECT_EQ(captions[1], Module1::Messaggio(91));
    EXPECT_EQ(captions[12], Module1::Messaggio(90));
    EXPECT_EQ(captions[13], Module1::Messaggio(85));

    // The names page shows them in tag order.
    const QStringList names = FieldNames::namesInTagOrder(Module1::FieldCaptions);
    EXPECT_EQ(names[0], "E-mail");
    EXPECT_EQ(names[1], "Nome");
    EXPECT_EQ(names[2], "Città Natale");
    EXPECT_EQ(names[14], "Info13");
    EXPECT_EQ(received.namesPage, 1);

    // Table view leaves the three message captions blank; the map's [] gives "" for a missing
    // column too.
    captions = gridCaptions(received.captions[0], true);
    EXPECT_EQ(captions[1], "");
    EXPECT_EQ(captions[12], "");
    EXPECT_EQ(captions[13], "");
}

TEST_F(FieldNamesTest, MissingRowChangesNothing)
{
    FieldNames::update(*db);
    const auto before = Module1::FieldCaptions;
    db->exec("DELETE FROM fieldnames");
    // The reading must fail before it touches the global captions, so that the last good names
    // stay in use.
    EXPECT_THROW(FieldNames::update(*db), vdb::DbError);
    EXPECT_EQ(Module1::FieldCaptions, before);
}

TEST(FieldNamesRun, AggiornaNomiCampiReadsTheDataFolderListDatabase)
{
    const QString folder = TestEnvironment::newFolder("datafolder");
    QDir(folder).mkpath("data");
    Schema::createFile(folder + "/data/list.db", Schema::Kind::List);
    // The connection is a temporary and closes with this statement, before the program's own
    // reading opens the file.
    vdb::Database::open(folder + "/data/list.db")
        ->exec("UPDATE fieldnames SET info13 = ?", {QString("Ultimo")});
    ServerPath = folder;
    DbPassword.clear();
    FieldNames::setConnection(nullptr);
    Module1::AggiornaNomiCampi();
    EXPECT_EQ(Module1::FieldCaptions[16], "Ultimo");
    EXPECT_EQ(Module1::FieldTags[14], "#ultimo#");
}

namespace {
struct ConflictCase
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* label;
    QStringList names;
    // A later name that repeats an earlier tag counts once, so three alike make 2.
    int conflicts;
    int number;  // message number of the report; 0: none shown
};
class TagConflicts : public ::testing::TestWithParam<ConflictCase>
{
};
// Fills up to the fifteen names in tag order. The first two places are e-mail and name, so a list
// of 2 goes on with Info1 and the last place gets Info13; the cases pass at least two names.
QStringList fifteen(QStringList first)
{
    while (first.size() < 15) {
        first << QString("Info%1").arg(first.size() - 1);
    }
    return first;
}
}  // namespace

TEST_P(TagConflicts, AreFoundAndReported)
{
    ScriptedDialogs dialogs;
    const QStringList names = fifteen(GetParam().names);
    EXPECT_EQ(FieldNames::tagConflicts(names).size(), GetParam().conflicts);
    EXPECT_EQ(FieldNames::reportTagConflicts(nullptr, names), GetParam().conflicts == 0);
    if (GetParam().number == 0) {
        EXPECT_TRUE(dialogs.messages.isEmpty());
    } else {
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].number, GetParam().number);
    }
}

// Names clash by their tags: "E mail" and "E_mail" both give #e_mail#. " 15 " is trimmed and meets
// the numbered tag #15#, which has its own message, while the numbers stop at 15 and leave 16
// free.
INSTANTIATE_TEST_SUITE_P(FieldNames, TagConflicts,
    ::testing::Values(ConflictCase{"Distinct", {"Email", "Name"}, 0, 0},
        ConflictCase{"BlankNamesDoNotClash", {"Email", "Name", "", "  ", ""}, 0, 0},
        ConflictCase{"AccentAndCase", {"Email", "Name", "Città", "CITTA"}, 1, 50201},
        ConflictCase{"BlankAndUnderscore", {"E mail", "E_mail"}, 1, 50201},
        ConflictCase{"ThreeAlike", {"Email", "Name", "x", "x", "X"}, 2, 50201},
        ConflictCase{"Numbered", {"Email", "Name", " 15 "}, 1, 50202},
        ConflictCase{"SixteenIsFree", {"Email", "Name", "16"}, 0, 0}),
    [](const ::testing::TestParamInfo<ConflictCase>& info) { return std::string(info.param.label); });
