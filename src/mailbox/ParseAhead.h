#pragma once

// The GMime parse of the messages a mailbox download has in hand ahead of their turn (the heads
// asked for ahead, the body fetched ahead), done by a thread of its own while the download's
// thread handles the message before them and reads the server's answers. A view is parsed once
// whoever asks first: the download's turn that comes before the thread has reached a message
// parses it itself, and one the thread is parsing waits for that parse to end. Nothing but the
// parse runs there: the look-ups, the handling and every write stay on the download's thread, in
// the walk's order. The thread only ever reads the bytes of a message and fills its own view; it
// holds a copy of the view, so a message dropped by the download in the meantime is freed by
// whichever lets go of it last.
// The thread is woken for each message, or, when set to look on its own, it looks for the next
// one every kPoll while messages keep coming: waking a sleeping thread costs the download's thread
// a system call and the wake of another processor for every message. A message then waits at most
// kPoll before its parse begins, well inside the time the walk asks for heads ahead of their turn,
// but not where the thread's parses are what the walk waits for (whole reports). Once none has
// come for kStayAwake the thread sleeps until the next one wakes it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "MessageView.h"

class ParseAhead
{
public:
    static constexpr std::chrono::microseconds kPoll{25};
    static constexpr std::chrono::milliseconds kStayAwake{5};

    ParseAhead() = default;
    // Drops what is still queued and waits for the parse in hand (one message: closing the window
    // during the parse of a very large body waits for that parse).
    ~ParseAhead();
    ParseAhead(const ParseAhead&) = delete;
    ParseAhead& operator=(const ParseAhead&) = delete;

    // Before the first message: the thread looks for the next message on its own while they keep
    // coming, instead of being woken for each.
    void setLooksOnItsOwn(bool looks);
    // Queues the parse of `view` (a copy sharing its parse); the thread starts with the first.
    // `headerLines`: its header lines are read too (MessageView reads them apart, when first
    // asked for), for a turn that asks for a header by name.
    void add(const MessageView& view, bool headerLines = false);
    // Drops the parses not begun yet (the walk is over).
    void clear();
    // A view whose turn is over: the thread keeps a copy and lets go of it once the download has
    // let go of its own, so that the parse's memory (most of it allocated there) is freed there
    // too, not on the download's thread. At most kDisposed wait; the oldest goes first.
    void dispose(const MessageView& view);
    static constexpr size_t kDisposed = 64;

private:
    void run();
    // Moves the disposed views nobody else holds into `freed` (the lock held).
    void takeFreed(std::vector<MessageView>& freed);

    struct Item
    {
        MessageView view;
        bool headerLines = false;
    };

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Item> m_queue;
    std::deque<MessageView> m_disposed;
    bool m_stop = false;
    bool m_looks = false;
    bool m_sleeping = false;  // waits for a wake, not looking at the queue on its own
    std::thread m_thread;
};
