#include "ParseAhead.h"

#include <system_error>
#include <utility>

ParseAhead::~ParseAhead()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ParseAhead::add(const MessageView& view)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop)
            return;
        if (!m_thread.joinable()) {
            // Without a thread the messages are parsed on their own turn, as without this.
            try {
                m_thread = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                m_stop = true;
                return;
            }
        }
        m_queue.push_back(view);
    }
    m_wake.notify_one();
}

void ParseAhead::clear()
{
    // Freed once the lock is let go of (declared first, it goes last).
    std::deque<MessageView> dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    dropped.swap(m_queue);
}

void ParseAhead::run()
{
    for (;;) {
        MessageView view;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            view = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Any view parses the whole message once; what the download asks of it later is read
        // from there. A message that is no message parses to nothing, as it would on its turn.
        // A parse that throws (no memory for a huge body) leaves the view unparsed: the message's
        // own turn parses it again, where the download's error handling is.
        try {
            (void)view.isValid();
        } catch (...) {
        }
    }
}
