// The bare POP3 client's walk of a mailbox, made as a download against a pipelining server makes
// it and nothing else: at each message's turn the heads of the next MailboxDownload::kHeadsAhead
// messages are asked for and the turn's head is taken as it is in; a wanted message's body is
// fetched, and the bodies of the next `bodiesAhead` messages (the download's
// MailboxDownload::bodiesAhead()) are asked for ahead of their turn, each judged once its head is
// in. What comes in is counted, and each body is handed to `body` when one is set.
#pragma once

#include <QByteArray>

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "MailboxDownload.h"
#include "Pop3Client.h"

class BareWalk
{
public:
    // wanted(k, head): whether message k's body is fetched. turn(n): at the start of message n's
    // turn. fail(what): a command failed (the walk stops there). done(): after QUIT's answer.
    BareWalk(Pop3Client& client, qint64 bodiesAhead, std::function<bool(qint64, const QByteArray&)> wanted,
        std::function<void(qint64)> turn, std::function<void(const char*)> fail, std::function<void()> done)
        : m_client(client)
        , m_bodiesAhead(bodiesAhead)
        , m_wanted(std::move(wanted))
        , m_turn(std::move(turn))
        , m_fail(std::move(fail))
        , m_done(std::move(done))
    {
    }

    // After the login and UIDL.
    void start()
    {
        m_heads.assign(size_t(m_client.messageCount() + 1), QByteArray());
        m_arrived.assign(size_t(m_client.messageCount() + 1), false);
        next();
    }

    // body(k, bytes): message k's body, as it comes in (before the walk moves on with it).
    void setBody(std::function<void(qint64, const QByteArray&)> body) { m_body = std::move(body); }

    qint64 tops() const { return m_tops; }
    qint64 retrs() const { return m_retrs; }

private:
    struct Ahead
    {
        qint64 k = 0;
        bool in = false, wanted = false;
    };

    void next()
    {
        if (m_n >= m_client.messageCount()) {
            m_client.quit([this](bool) { m_done(); });
            return;
        }
        ++m_n;
        m_turn(m_n);
        const qint64 last = std::min(m_n + MailboxDownload::kHeadsAhead - 1, m_client.messageCount());
        while (m_asked < last) {
            const qint64 k = ++m_asked;
            m_client.top(k, 0, [this, k](bool ok, const QByteArray& head) {
                if (!ok)
                    return m_fail("TOP");
                ++m_tops;
                m_heads[size_t(k)] = head;
                m_arrived[size_t(k)] = true;
                if (m_waiting && k == m_n) {
                    m_waiting = false;
                    headIn();
                }
            });
        }
        if (m_arrived[size_t(m_n)])
            headIn();
        else
            m_waiting = true;
    }

    void headIn()
    {
        const QByteArray head = std::exchange(m_heads[size_t(m_n)], QByteArray());
        while (!m_bodies.empty() && m_bodies.front().k < m_n)
            m_bodies.pop_front();
        if (!m_wanted(m_n, head))
            return next();
        if (!m_bodies.empty() && m_bodies.front().k == m_n) {
            if (!m_bodies.front().in) {
                m_bodies.front().wanted = true;
                askBodyAhead();
                return;
            }
            m_bodies.pop_front();
            askBodyAhead();
            return next();
        }
        m_client.retr(m_n, [this, k = m_n](bool ok, const QByteArray& bytes) {
            if (!ok)
                return m_fail("RETR");
            ++m_retrs;
            if (m_body)
                m_body(k, bytes);
            askBodyAhead();
            next();
        });
        askBodyAhead();
    }

    void askBodyAhead()
    {
        for (;;) {
            const auto ahead = std::count_if(
                m_bodies.cbegin(), m_bodies.cend(), [this](const Ahead& b) { return b.k > m_n; });
            const qint64 k = std::max(m_judged, m_n) + 1;
            if (ahead >= m_bodiesAhead || k > m_n + m_bodiesAhead || k > m_client.messageCount()
                || !m_arrived[size_t(k)])
                return;
            m_judged = k;
            if (!m_wanted(k, m_heads[size_t(k)]))
                continue;
            m_bodies.push_back(Ahead{k});
            m_client.retr(k, [this, k](bool ok, const QByteArray& bytes) {
                if (!ok)
                    return m_fail("RETR");
                ++m_retrs;
                if (m_body)
                    m_body(k, bytes);
                const auto b =
                    std::find_if(m_bodies.begin(), m_bodies.end(), [k](const Ahead& a) { return a.k == k; });
                if (b == m_bodies.end())
                    return;
                if (!b->wanted) {
                    b->in = true;
                    return;
                }
                m_bodies.erase(b);
                askBodyAhead();
                next();
            });
        }
    }

    Pop3Client& m_client;
    const qint64 m_bodiesAhead;
    std::function<bool(qint64, const QByteArray&)> m_wanted;
    std::function<void(qint64)> m_turn;
    std::function<void(const char*)> m_fail;
    std::function<void()> m_done;
    std::function<void(qint64, const QByteArray&)> m_body;
    qint64 m_n = 0, m_asked = 0, m_judged = 0, m_tops = 0, m_retrs = 0;
    std::vector<QByteArray> m_heads;
    std::vector<bool> m_arrived;
    bool m_waiting = false;
    std::deque<Ahead> m_bodies;
};
