// The parse ahead of a download's turn, on its own thread: what it is handed is parsed without
// the download asking, while messages keep coming and after the thread has gone to sleep, woken
// for each message or looking on its own; the views handed back are let go of on that thread.
#include <gtest/gtest.h>

#include <QByteArray>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "MessageView.h"
#include "ParseAhead.h"

namespace {

MessageView message(int n)
{
    return MessageView(QByteArray("From: a@example.com\r\nTo: b@example.com\r\nSubject: n ")
        + QByteArray::number(n) + QByteArray("\r\n\r\nbody\r\n"));
}

// Waits up to two seconds for `done` (nothing here asks the views for anything meanwhile).
bool soon(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

}  // namespace

class ParseAheadModes : public ::testing::TestWithParam<bool>
{
};

TEST_P(ParseAheadModes, WhatItIsHandedIsParsedWhileMessagesComeAndAfterTheThreadSlept)
{
    ParseAhead ahead;
    ahead.setLooksOnItsOwn(GetParam());
    std::vector<MessageView> views;
    // One after the other, as a download's heads come in.
    for (int n = 0; n < 50; ++n) {
        views.push_back(message(n));
        ahead.add(views.back(), n % 2 == 0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (const MessageView& v : views)
        EXPECT_TRUE(soon([&v] { return v.isParsed(); }));

    // Long enough without one for the thread to sleep: the next one wakes it.
    std::this_thread::sleep_for(ParseAhead::kStayAwake * 4);
    const MessageView late = message(99);
    ahead.add(late);
    EXPECT_TRUE(soon([&late] { return late.isParsed(); }));
    EXPECT_EQ(late.subject(), QStringLiteral("n 99"));
}

INSTANTIATE_TEST_SUITE_P(WokenOrLooking, ParseAheadModes, ::testing::Bool());

TEST(ParseAhead, AViewHandedBackIsLetGoOfOnceNobodyElseHoldsIt)
{
    ParseAhead ahead;
    ahead.setLooksOnItsOwn(true);
    // The message's bytes are shared by every copy of its view: once no view holds them, the
    // copy here is the only one.
    QByteArray bytes;
    {
        const MessageView view = message(1);
        ahead.add(view);
        ASSERT_TRUE(soon([&view] { return view.isParsed(); }));
        bytes = view.raw();
        ahead.dispose(view);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(bytes.isDetached()) << "let go of while the turn still held it";
    }
    EXPECT_TRUE(soon([&bytes] { return bytes.isDetached(); }));

    // Handed back once the thread sleeps: it is woken for it.
    std::this_thread::sleep_for(ParseAhead::kStayAwake * 4);
    {
        const MessageView view = message(2);
        (void)view.isValid();
        bytes = view.raw();
        ahead.dispose(view);
    }
    EXPECT_TRUE(soon([&bytes] { return bytes.isDetached(); }));
}
