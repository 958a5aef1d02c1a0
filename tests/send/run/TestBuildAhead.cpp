/*
 * Checks that BuildAhead hands back finished messages in the order their jobs were submitted, and
 * that dropped jobs never surface. The fixture supplies one tagged message, and the tests vary
 * only the jobs. The first test compares each result with the same job put through
 * BuildAhead::build in the test's own thread. The second mixes submit, take and drop on one object
 * over many rounds.
 */
#include <gtest/gtest.h>

#include "BuildAhead.h"
#include "EngineTestSupport.h"
#include "MailMessage.h"
#include "RecipientMerge.h"

namespace {

class BuildAheadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EngineTest::useBuiltInLanguage();
        EngineTest::useTestFieldTags();
        m_message.setCharset(QStringLiteral("utf-8"));
        m_message.setFrom(QStringLiteral("News <news@example.org>"));
        m_message.setBodyFormat(MailMessage::Html);
        QString html = QStringLiteral("<p>Dear #2#,</p>\n");
        for (int i = 0; i < 200; ++i)
            html += QStringLiteral("<p>Line %1 of the news, the same for everyone.</p>\n").arg(i);
        // SMTP needs a second dot before a line that starts with one, so both bodies carry such a
        // line.
        html += QStringLiteral(".a line with a dot, then #1#\n");
        m_message.setBodyText(html);
        m_message.setAltBodyText(QStringLiteral("Dear #2#,\n.dot line\nbye #1#\n"));
        m_message.setTo(QStringLiteral("#2#"));
        m_message.setSubject(QStringLiteral("News for #2#"));
    }

    static BuildAhead::Job job(qint64 row, const QString& name, bool found = true)
    {
        BuildAhead::Job j;
        j.rowId = row;
        j.found = found;
        j.readAt = row * 10;
        j.values.email = QStringLiteral("c%1@example.com").arg(row);
        j.values.name = name;
        j.values.date = QStringLiteral("17/12/2026");
        return j;
    }

    MailMessage m_message;
};

// The names cover non-ASCII letters, characters that HTML must escape, and a repeated name. The
// job at index 3 is not found.
TEST_F(BuildAheadTest, EachMessageIsTheOneTheRunWouldWriteItselfInTheOrderGiven)
{
    const QStringList names = {QStringLiteral("Ann"), QStringLiteral("Bob Ďurček"),
        QStringLiteral("<Eve & Co>"), QStringLiteral("Dan"), QStringLiteral("Ann")};
    BuildAhead ahead(m_message, RecipientMerge(), QStringLiteral("utf-8"), MailMessage::QEncoding);
    std::vector<BuildAhead::Job> jobs;
    for (int i = 0; i < names.size(); ++i)
        jobs.push_back(job(i + 1, names[i], i != 3));
    ahead.submit(jobs);
    EXPECT_EQ(ahead.outstanding(), size_t(names.size()));

    // The same merges written in this thread, one after the other, as the run did before.
    MailMessage message = m_message;
    // These live outside the loop because one run carries them from message to message.
    RecipientMerge merge;
    MailMessage::Skeleton skeleton;
    bool made = false;
    for (int i = 0; i < names.size(); ++i) {
        BuildAhead::Built got;
        ASSERT_TRUE(ahead.take(&got));
        BuildAhead::Built want;
        BuildAhead::build(message, merge, skeleton, made, QStringLiteral("utf-8"), MailMessage::QEncoding,
            jobs[static_cast<size_t>(i)], &want);
        EXPECT_EQ(got.rowId, i + 1);
        EXPECT_EQ(got.readAt, (i + 1) * 10);
        EXPECT_EQ(got.merged, i != 3) << i;  // row 4's contact was not found
        // A contact not found still takes its turn: the fourth take returns row 4 without bytes,
        // and the fifth goes on with row 5.
        if (!got.merged) {
            EXPECT_TRUE(got.bytes.isEmpty());
            continue;
        }
        EXPECT_TRUE(got.stuffed);
        EXPECT_EQ(EngineTest::comparableSource(got.bytes), EngineTest::comparableSource(want.bytes)) << i;
        // What the recipient sees: the name merged (escaped in the HTML), and the dot lines stuffed.
        MailMessage read;
        QByteArray unstuffed = got.bytes;
        // Undoes the stuffing: "\r\n..dot line" becomes "\r\n.dot line". The end mark has a single
        // dot, so the replacement leaves it for the chop below.
        unstuffed.replace("\r\n..", "\r\n.");
        unstuffed.chop(3);  // the ".\r\n" that ends DATA
        ASSERT_TRUE(read.loadFromBytes(unstuffed));
        EXPECT_EQ(read.subject(), QStringLiteral("News for ") + names[i]);
        EXPECT_TRUE(read.altBodyText().contains(QStringLiteral("Dear ") + names[i])) << i;
        EXPECT_TRUE(read.altBodyText().contains(QStringLiteral("\n.dot line\n"))) << i;
        EXPECT_TRUE(read.bodyText().contains(RecipientMerge::htmlEscape(names[i]))) << i;
    }
    EXPECT_EQ(ahead.outstanding(), size_t(0));
    BuildAhead::Built none;
    // With nothing outstanding, take must return false.
    EXPECT_FALSE(ahead.take(&none));
}

// Old rows run from 1000 to 20039, so none can be mistaken for rows 7 and 8, which every round
// submits after the drop.
TEST_F(BuildAheadTest, WhatWasGivenBeforeADropIsNeverTaken)
{
    BuildAhead ahead(m_message, RecipientMerge(), QString(), MailMessage::QEncoding);
    for (int round = 0; round < 20; ++round) {
        std::vector<BuildAhead::Job> many;
        for (int i = 0; i < 40; ++i)
            many.push_back(job(1000 * (round + 1) + i, QStringLiteral("Old")));
        ahead.submit(many);
        // Odd rounds take one message first, so the drop meets 39 jobs of a batch already begun;
        // even rounds drop all 40.
        if (round % 2 == 1) {
            BuildAhead::Built first;
            ASSERT_TRUE(ahead.take(&first));
            EXPECT_EQ(first.rowId, 1000 * (round + 1));
        }
        ahead.drop();
        EXPECT_EQ(ahead.outstanding(), size_t(0));
        ahead.submit({job(7, QStringLiteral("New")), job(8, QStringLiteral("Newer"))});
        for (const qint64 want : {7, 8}) {
            BuildAhead::Built got;
            ASSERT_TRUE(ahead.take(&got));
            EXPECT_EQ(got.rowId, want);
            // The line end is part of the check, because "News for New" is also the start of "News
            // for Newer".
            EXPECT_TRUE(got.bytes.contains(want == 7 ? "News for New\r\n" : "News for Newer\r\n"));
        }
        EXPECT_EQ(ahead.outstanding(), size_t(0));
    }
}

}  // namespace
