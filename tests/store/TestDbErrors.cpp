// The warnings for failures met on a shared data folder, and the texts of component errors.
#include <gtest/gtest.h>

#include "DbErrors.h"
#include "ScriptedDialogs.h"
#include "StoreGlobals.h"
#include "StoreTestSupport.h"

namespace {

// The language table is installed once for the suite and shared by its tests, while `dialogs` is
// built anew for each test, so no recorded message passes from one test to the next.
class DbErrorTexts : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Short markers stand in for the real wording, so an expected text such as "M66\r\nR12"
        // shows which entries were joined and in what order.
        QMap<int, QString> texts;
        texts.insert(259, "M66");
        for (int n = 4; n <= 13; ++n) {
            texts.insert(400 + n, QStringLiteral("R%1").arg(n));
        }
        // Replaces the "R13" the loop has just stored. With two placeholders, the 3262 row proves
        // that both receive the path, not only the first.
        texts[413] = "R13 %1 and %1";
        texts.insert(1060, "  Connection timed out  ");
        texts.insert(3005, "Component says five");
        StoreTest::useLanguage(texts);
    }
    ScriptedDialogs dialogs;
};

// `error`, `itemType` and `extra` go into the call; the rest is what must come out. When `shown`
// is false, `text` and `number` are never compared.
struct Row
{
    int error;
    int itemType;
    const char* extra;
    bool shown;
    const char* text;
    int number;
};

const int R = Store::Rel2MessageBase;

// The same error can lead to different texts by `itemType`: 3167 gives R5, R6 and R7 for 1, 2 and
// 3, and R8 for 0. For 3356, type -1 joins M66, R12 and any extra text, while type 1 shows the
// extra text alone with number 0, or nothing if it is empty.
const Row kRows[] = {
    {3197, 1, "", true, "R4", R + 4},
    {3197, -2, "", true, "R4", R + 4},
    {3167, 1, "", true, "R5", R + 5},
    {-1, 1, "", true, "R5", R + 5},
    {3167, 2, "", true, "R6", R + 6},
    {-1, 2, "", true, "R6", R + 6},
    {3167, 3, "", true, "R7", R + 7},
    {-1, 3, "", true, "R7", R + 7},
    {3167, 0, "", true, "R8", R + 8},
    {-1, 7, "", true, "R8", R + 8},
    {3262, -2, "/data/list.db", true, "R13 /data/list.db and /data/list.db", R + 13},
    {3262, 3, "/data/list.db", false, "", 0},
    {3262, 0, "", false, "", 0},
    {3356, -1, "", true, "M66\r\nR12", R + 12},
    {3356, -1, "engine text", true, "M66\r\nR12\r\nengine text", R + 12},
    {3356, 1, "", false, "", 0},
    {3356, 1, "engine text", true, "engine text", 0},
    {-2, 0, "", true, "R10", R + 10},
    {-3, 0, "", true, "R11", R + 11},
    {-4, 0, "", true, "R9", R + 9},
    {3045, 0, "", false, "", 0},
    {3031, -1, "x", false, "", 0},
    {0, 0, "", false, "", 0},
};

TEST_F(DbErrorTexts, EveryRowShowsItsTextOrNothing)
{
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << r.error << " / " << r.itemType << " / " << r.extra);
        // One fixture serves the whole loop, so without this the messages of earlier rows would
        // add to the count checked below.
        dialogs.messages.clear();
        EXPECT_EQ(Release2::ProcessDbError(r.error, r.itemType, QString::fromUtf8(r.extra)), r.shown);
        if (!r.shown) {
            EXPECT_TRUE(dialogs.messages.isEmpty());
            continue;
        }
        ASSERT_EQ(dialogs.messages.size(), 1);
        const DialogService::Message& m = dialogs.messages[0];
        EXPECT_EQ(m.text, QString::fromUtf8(r.text));
        EXPECT_EQ(m.number, r.number);
        EXPECT_EQ(m.icon, DialogService::Icon::Warning);
        EXPECT_EQ(m.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_TRUE(m.title.isEmpty());
    }
}

TEST_F(DbErrorTexts, ComponentErrorTextFallsBackToDescriptionThenNumber)
{
    struct Case
    {
        int number;
        const char* testo;
        const char* expected;
    };
    // An installed text wins over the description: 10060 yields the entry stored under 1060,
    // trimmed, even when "ignored" is passed. 42 has no entry, so its trimmed description is used,
    // and a description of blanks alone leaves just the number.
    const Case cases[] = {
        {10060, "", "Connection timed out"},
        {10060, "ignored", "Connection timed out"},
        {30005, "x", "Component says five"},
        {42, "  server said no  ", "server said no"},
        {42, "   ", "42"},
        {-7, "", "-7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            Module1::InterpretaErrore(c.number, QString::fromUtf8(c.testo)), QString::fromUtf8(c.expected))
            << c.number << " " << c.testo;
    }
}

}  // namespace
