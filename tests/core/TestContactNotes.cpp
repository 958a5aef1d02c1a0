// When a contact has notes: the one rule of the hasnotes mark.

#include <gtest/gtest.h>

#include "ContactNotes.h"

TEST(ContactNotes, OnlyBlanksTabsAndLineBreaksAreNothing)
{
    const std::pair<QString, bool> cases[] = {
        {QString(), false},
        {QStringLiteral(" \t\r\n "), false},
        {QStringLiteral("\r\n\r\n"), false},
        {QStringLiteral("line 1\r\nline 2"), true},
        {QStringLiteral("  x  "), true},
        // A non-breaking space is a character the user typed: both the notes window and the grid
        // give such a note the mark.
        {QString(QChar(0x00A0)), true},
        {QStringLiteral("\v"), true},
    };
    for (const auto& [notes, has] : cases) {
        EXPECT_EQ(ContactNotes::haveText(notes), has) << notes.toStdString();
    }
}
