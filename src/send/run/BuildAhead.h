#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "MailMessage.h"
#include "RecipientMerge.h"

// The messages of the next recipients of a run, merged and written in a thread of their own
// while the run hands the ones before them to the queue. The thread works on its own copy of the
// message and of the merge: nothing it touches is shared with the run but the jobs and what it
// made of them, so each message is exactly the one the run would have written itself.
//
// Jobs are taken in the order they were given. Each carries the time its contact was read: the
// run decides by it whether what was built is still fresh enough to send.
class BuildAhead
{
public:
    struct Job
    {
        qint64 rowId = 0;
        bool found = false;  // false: the contact no longer exists, nothing is built
        RecipientMerge::Values values;
        qint64 readAt = 0;  // when its contact was read, in the run's own milliseconds
    };
    struct Built
    {
        qint64 rowId = 0;
        bool merged = false;  // false: not found, or To or Subject could not be set
        QByteArray bytes;  // empty: the message could not be written (`error` says why)
        bool stuffed = false;  // `bytes` are in the DATA form
        QByteArray tail;  // stuffed only: the rest of the DATA form, shared by every message
        QString error;
        QString notice;  // what the merge had to change to write the message (for the log)
        qint64 readAt = 0;
    };

    // `charset`: the charset every message is given after its merge ("" leaves the message's).
    BuildAhead(const MailMessage& message, const RecipientMerge& merge, const QString& charset,
        MailMessage::HeaderEncoding form);
    ~BuildAhead();
    BuildAhead(const BuildAhead&) = delete;
    BuildAhead& operator=(const BuildAhead&) = delete;

    void submit(std::vector<Job> jobs);
    // The message of the oldest job given and not taken, waiting for it; false when there is none.
    bool take(Built* out);
    // Forgets every job given and not taken, built or not.
    void drop();
    // Jobs given and not taken.
    size_t outstanding() const;

    // One message as the run writes it, in the calling thread: the thread above runs this.
    static void build(MailMessage& message, RecipientMerge& merge, MailMessage::Skeleton& skeleton,
        bool& skeletonMade, const QString& charset, MailMessage::HeaderEncoding form, const Job& job,
        Built* out);

private:
    void work();

    MailMessage m_message;
    RecipientMerge m_merge;
    MailMessage::Skeleton m_skeleton;
    bool m_skeletonMade = false;
    const QString m_charset;
    const MailMessage::HeaderEncoding m_form;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;  // for the thread: a job, or the end
    std::condition_variable m_ready;  // for the run: a message built
    std::deque<Job> m_jobs;
    std::deque<Built> m_built;
    quint64 m_generation = 0;  // moves on with each drop(): what was built before is left aside
    bool m_building = false;  // the thread holds a job of this generation
    bool m_end = false;
    std::thread m_thread;
};
