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

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "MessageView.h"

class ParseAhead
{
public:
    ParseAhead() = default;
    // Drops what is still queued and waits for the parse in hand (one message: closing the window
    // during the parse of a very large body waits for that parse).
    ~ParseAhead();
    ParseAhead(const ParseAhead&) = delete;
    ParseAhead& operator=(const ParseAhead&) = delete;

    // Queues the parse of `view` (a copy sharing its parse); the thread starts with the first.
    void add(const MessageView& view);
    // Drops the parses not begun yet (the walk is over).
    void clear();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<MessageView> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};
