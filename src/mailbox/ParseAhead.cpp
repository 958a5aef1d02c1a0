#include "ParseAhead.h"

#include <sys/prctl.h>

#include <optional>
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

void ParseAhead::setLooksOnItsOwn(bool looks)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_looks = looks;
}

void ParseAhead::add(const MessageView& view, bool headerLines)
{
    bool wake = false;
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
        m_queue.push_back(Item{view, headerLines});
        wake = m_sleeping;
    }
    if (wake)
        m_wake.notify_one();
}

void ParseAhead::clear()
{
    // Freed once the lock is let go of (declared first, it goes last).
    std::deque<Item> dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    dropped.swap(m_queue);
}

void ParseAhead::dispose(const MessageView& view)
{
    // The oldest is let go of once the lock is (declared first, it goes last).
    std::optional<MessageView> oldest;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop || !m_thread.joinable())
            return;
        for (const MessageView& kept : m_disposed) {
            if (kept.shares(view))
                return;
        }
        if (m_disposed.size() >= kDisposed) {
            oldest.emplace(m_disposed.front());
            m_disposed.pop_front();
        }
        m_disposed.push_back(view);
        // A sleeping thread would hold it until the next message or the download's end.
        wake = m_sleeping;
    }
    if (wake)
        m_wake.notify_one();
}

void ParseAhead::run()
{
    // The kernel may let a timed wait run on by its slack (50 µs by default) to group wake-ups:
    // for this thread's short looks at the queue that would be most of the wait.
    prctl(PR_SET_TIMERSLACK, 1000UL);
    auto lastWork = std::chrono::steady_clock::now();
    for (;;) {
        std::optional<Item> item;
        // The views disposed of that nobody else holds any more: freed once the lock is let go of.
        std::vector<MessageView> freed;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            takeFreed(freed);
            while (!m_stop && m_queue.empty() && freed.empty()) {
                // Views disposed of are looked at too: the download lets go of its own copies a
                // moment after it hands them over.
                const bool looking = (m_looks || !m_disposed.empty())
                    && std::chrono::steady_clock::now() - lastWork < kStayAwake;
                if (looking) {
                    m_wake.wait_for(lock, kPoll);
                } else {
                    m_sleeping = true;
                    m_wake.wait(lock);
                    m_sleeping = false;
                    lastWork = std::chrono::steady_clock::now();
                }
                takeFreed(freed);
            }
            if (m_stop)
                return;
            if (m_queue.empty())
                continue;  // only views to free
            item.emplace(std::move(m_queue.front()));
            m_queue.pop_front();
        }
        freed.clear();
        // Any view parses the whole message once; what the download asks of it later is read
        // from there. A message that is no message parses to nothing, as it would on its turn.
        // A parse that throws (no memory for a huge body) leaves the view unparsed: the message's
        // own turn parses it again, where the download's error handling is.
        try {
            if (item->view.isValid() && item->headerLines)
                (void)item->view.headers();
        } catch (...) {
        }
        lastWork = std::chrono::steady_clock::now();
    }
}

void ParseAhead::takeFreed(std::vector<MessageView>& freed)
{
    for (auto it = m_disposed.begin(); it != m_disposed.end();) {
        if (it->soleHolder()) {
            freed.push_back(std::move(*it));
            it = m_disposed.erase(it);
        } else {
            ++it;
        }
    }
}
