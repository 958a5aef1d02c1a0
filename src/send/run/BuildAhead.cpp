#include "BuildAhead.h"

BuildAhead::BuildAhead(const MailMessage& message, const RecipientMerge& merge, const QString& charset,
    MailMessage::HeaderEncoding form)
    : m_message(message)
    , m_merge(merge)
    , m_charset(charset)
    , m_form(form)
{
    m_thread = std::thread([this] { work(); });
}

BuildAhead::~BuildAhead()
{
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_end = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void BuildAhead::submit(std::vector<Job> jobs)
{
    if (jobs.empty())
        return;
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        for (Job& j : jobs)
            m_jobs.push_back(std::move(j));
    }
    m_wake.notify_one();
}

bool BuildAhead::take(Built* out)
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_ready.wait(hold, [this] { return !m_built.empty() || (m_jobs.empty() && !m_building); });
    if (m_built.empty())
        return false;
    *out = std::move(m_built.front());
    m_built.pop_front();
    return true;
}

void BuildAhead::drop()
{
    const std::lock_guard<std::mutex> hold(m_lock);
    ++m_generation;
    m_jobs.clear();
    m_built.clear();
    m_building = false;
}

size_t BuildAhead::outstanding() const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_jobs.size() + m_built.size() + (m_building ? 1 : 0);
}

void BuildAhead::work()
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_wake.wait(hold, [this] { return m_end || !m_jobs.empty(); });
        if (m_end)
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        const quint64 generation = m_generation;
        m_building = true;
        hold.unlock();
        Built built;
        try {
            build(m_message, m_merge, m_skeleton, m_skeletonMade, m_charset, m_form, job, &built);
        } catch (const std::exception& e) {
            // Nothing may leave the thread: the message is not sent, and the run says why.
            built.merged = true;
            built.bytes.clear();
            built.error = QString::fromLocal8Bit(e.what());
        } catch (...) {
            built.merged = true;
            built.bytes.clear();
            built.error = QStringLiteral("the message could not be written");
        }
        hold.lock();
        // A drop() meanwhile left this job aside.
        if (generation == m_generation) {
            m_building = false;
            m_built.push_back(std::move(built));
        }
        m_ready.notify_all();
    }
}

void BuildAhead::build(MailMessage& message, RecipientMerge& merge, MailMessage::Skeleton& skeleton,
    bool& skeletonMade, const QString& charset, MailMessage::HeaderEncoding form, const Job& job, Built* out)
{
    out->rowId = job.rowId;
    out->readAt = job.readAt;
    out->merged = false;
    if (!job.found)
        return;
    auto afterMerge = [&] {
        if (!message.cutNameHeaders().isEmpty())
            out->notice = QStringLiteral("the name in the %1 line was too long for a header line and was cut")
                              .arg(message.cutNameHeaders().join(QStringLiteral(", ")));
        if (!charset.isEmpty())
            message.setCharset(charset);
    };
    // Once the skeleton holds the bodies' base texts, encoded but for the lines with tags, a
    // message's bodies are written from them and its values: no body is merged whole.
    if (skeletonMade && skeleton.takesBodyValues()) {
        std::vector<QString> bodyValues, altBodyValues;
        out->merged = merge.mergeHeaders(message, job.values, form, &bodyValues, &altBodyValues);
        if (!out->merged)
            return;
        afterMerge();
        out->bytes = skeleton.fillDataHead(message, &out->tail, bodyValues, altBodyValues);
        out->stuffed = !out->bytes.isEmpty();
        if (out->stuffed)
            return;
        out->notice.clear();
    }
    out->merged = merge.merge(message, job.values, form);
    if (!out->merged)
        return;
    afterMerge();
    // Only the merged headers and bodies differ from one recipient to the next: the rest of the
    // message (its structure, fixed headers, attachments and pictures) is written once per run.
    if (!skeletonMade) {
        skeleton = message.skeleton({QStringLiteral("To"), QStringLiteral("Subject")});
        // Every body the message can hold must come from its base text: a text version this first
        // message left out (merged empty) could be another's.
        const bool body = skeleton.setBodyTemplate(false, merge.baseBody(false), merge.bodyPlaces(false));
        const bool alt = skeleton.setBodyTemplate(true, merge.baseBody(true), merge.bodyPlaces(true))
            || merge.baseBody(true).isEmpty() || message.bodyFormat() != MailMessage::Html;
        if (!body || !alt)
            skeleton.setBodyTemplate(false, QString(), {});
        skeletonMade = true;
    }
    // The skeleton writes the message as the DATA phase sends it, its fixed parts stuffed once.
    out->bytes = skeleton.fillDataHead(message, &out->tail);
    out->stuffed = !out->bytes.isEmpty();
    if (!out->stuffed)
        out->bytes = message.rawSource();
    if (out->bytes.isEmpty())
        out->error = message.errorText();
}
