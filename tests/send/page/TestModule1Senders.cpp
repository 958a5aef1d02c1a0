// The three recent-value lists in the settings store.
#include <gtest/gtest.h>

#include "Module1Senders.h"
#include "Settings.h"

namespace {

// Checks how the sender, sender name and reply-to lists are added to, read back as one joined text
// and cleared. Each list is ten numbered settings in the "Recent" section, a prefix followed by 0
// to 9. setRecent writes the slots directly and recent reads all ten, so the tests see gaps and
// positions that the joined text hides. The separator comes from Module1, so the expected texts
// follow it if it changes.
const QString kDeg = QString(QChar(Module1::RecentSeparator));

void setRecent(const QString& prefix, const QStringList& values)
{
    // All ten slots are written, those past the end of values as empty text, so nothing of an
    // earlier list is left behind.
    for (int n = 0; n <= 9; ++n) {
        Module1::SaveSettingX(Module1::AppName, "Recent", prefix + QString::number(n),
            n < values.size() ? values[n] : QString());
    }
}

QStringList recent(const QString& prefix)
{
    // The result has ten entries whatever is stored, and an index in it is the slot number.
    QStringList v;
    for (int n = 0; n <= 9; ++n) {
        v << Module1::GetSettingX(Module1::AppName, "Recent", prefix + QString::number(n));
    }
    return v;
}

class RecentSenders : public ::testing::Test
{
protected:
    void SetUp() override { Module1::DeleteSettingX(Module1::AppName, "Recent"); }
};

TEST_F(RecentSenders, AddedAddressIsLowerCasedTrimmedAndFirstTheTenthIsDropped)
{
    QStringList ten;
    for (int i = 0; i < 10; ++i) {
        ten << QStringLiteral("s%1@x.test").arg(i);
    }
    setRecent("Sender", ten);
    Module1::AggiungiMittente("New@X.Test ", "", "");
    const QStringList after = recent("Sender");
    EXPECT_EQ(after[0], "new@x.test");
    // Each older entry moves down one slot: s0 goes from 0 to 1 and s8 from 8 to 9, which leaves
    // no place for s9.
    for (int i = 1; i <= 9; ++i) {
        EXPECT_EQ(after[i], ten[i - 1]);
    }
    EXPECT_FALSE(after.contains("s9@x.test"));
}

TEST_F(RecentSenders, GapsCloseAndAnExistingEntryStaysInPlace)
{
    setRecent("Sender", {"a@x.test", "", "", "b@x.test", "", "", "", "c@x.test"});
    EXPECT_EQ(Module1::MittentiRecenti(false, false), "a@x.test" + kDeg + "b@x.test" + kDeg + "c@x.test");
    Module1::AggiungiMittente("b@x.test", "Name", "r@x.test");
    // Already there: the sender list is untouched, the others are handled.
    EXPECT_EQ(recent("Sender")[3], "b@x.test");
    EXPECT_EQ(recent("SenderName")[0], "Name");
    // A new address does rewrite the list: a, b and c move from slots 0, 3 and 7 to 1, 2 and 3
    // behind d.
    Module1::AggiungiMittente("d@x.test", "", "");
    EXPECT_EQ(recent("Sender"),
        QStringList({"d@x.test", "a@x.test", "b@x.test", "c@x.test", "", "", "", "", "", ""}));
    // An empty name leaves the names alone.
    EXPECT_EQ(recent("SenderName")[0], "Name");
}

// Unlike sender addresses, these values are neither lower-cased nor trimmed, so "anna" after
// "Anna" is a new entry and goes to the front.
TEST_F(RecentSenders, NamesAndReplyToCompareExactly)
{
    Module1::AggiungiMittente("a@x.test", "Anna", "Reply@X.test");
    Module1::AggiungiMittente("a@x.test", "anna", " Reply@X.test");
    EXPECT_EQ(recent("SenderName").mid(0, 2), QStringList({"anna", "Anna"}));
    EXPECT_EQ(recent("SenderReplyTo").mid(0, 2), QStringList({" Reply@X.test", "Reply@X.test"}));
}

TEST_F(RecentSenders, ReplyToTextStartsWithTheSeparator)
{
    EXPECT_EQ(Module1::MittentiRecenti(false, false), "");
    EXPECT_EQ(Module1::MittentiRecenti(false, true), kDeg);
    // A slot that holds just blanks is left out of the text like an empty one.
    setRecent("SenderReplyTo", {"r1@x.test", "  ", "r2@x.test"});
    EXPECT_EQ(Module1::MittentiRecenti(false, true), kDeg + "r1@x.test" + kDeg + "r2@x.test");
}

TEST_F(RecentSenders, ClearEmptiesAllThirtyValues)
{
    Module1::AggiungiMittente("a@x.test", "Anna", "r@x.test");
    Module1::ClearRecentSenders();
    for (const char* p : {"Sender", "SenderName", "SenderReplyTo"}) {
        for (const QString& v : recent(p)) {
            EXPECT_TRUE(v.isEmpty());
        }
    }
}

}  // namespace
