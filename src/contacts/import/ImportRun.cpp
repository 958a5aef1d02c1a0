#include "ImportRun.h"

#include "ErrorTrap.h"
#include "TimerTurn.h"

namespace ContactImport {

ImportRun::ImportRun(vdb::Database& db, const ContactApplier::Settings& settings,
    std::unique_ptr<EntrySource> source, QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_settings(settings)
    , m_source(std::move(source))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    // The step that ends the run tells its owner, whose follow-ups (the contacts page's re-read)
    // may put an error to the user: every step runs once the timer's callback has returned.
    TimerTurn::connect(&m_timer, this, [this] { step(); });
}

ImportRun::~ImportRun()
{
    // A run dropped while going on keeps what it applied.
    m_timer.stop();
    m_applier.reset();
}

QString ImportRun::errorString() const
{
    if (m_source && !m_source->errorString().isEmpty()) {
        return m_source->errorString();
    }
    return m_applier ? m_applier->lastError() : QString();
}

void ImportRun::start()
{
    VBW_PROC("ImportRun", "start");
    if (m_running) {
        return;
    }
    m_running = true;
    m_stopped = false;
    m_sinceReport.start();
    if (m_settings.mode == Mode::Unknown) {
        // A mode the page never writes: nothing is read and nothing changes.
        QMetaObject::invokeMethod(
            this, [this] { finish(Result::UnknownMode); }, Qt::QueuedConnection);
        return;
    }
    m_timer.start();
}

void ImportRun::stop()
{
    VBW_PROC("ImportRun", "stop");
    if (!m_running) {
        return;
    }
    m_stopped = true;
    finish(m_applier ? m_applier->count() : 0);
}

void ImportRun::finish(qint64 result)
{
    VBW_PROC("ImportRun", "finish");
    if (!m_running) {
        return;
    }
    m_timer.stop();
    if (m_applier) {
        m_applier->commit();
        if (result >= 0) {
            result = m_applier->count();
        }
    }
    m_running = false;
    m_result = result;
    if (result >= 0) {
        Q_EMIT progress(m_position, m_total, result);
    }
    Q_EMIT finished(result);
}

void ImportRun::step()
{
    VBW_PROC("ImportRun", "step");
    if (!m_running) {
        return;
    }
    QElapsedTimer slice;
    slice.start();
    try {
        if (!m_prepared) {
            const EntrySource::Step s = m_source->prepare(slice, m_sliceMs);
            if (s == EntrySource::Step::Failed) {
                finish(m_source->failureCode());
                return;
            }
            if (s == EntrySource::Step::Done) {
                m_prepared = true;
                m_total = m_source->total();
                m_applier = std::make_unique<ContactApplier>(m_db, m_settings);
                Q_EMIT started(m_total);
                Q_EMIT progress(0, m_total, 0);
            } else {
                // A long count reports as it goes, as the run itself does.
                Q_EMIT progress(m_source->counted(), 0, 0);
            }
        } else {
            Entry e;
            bool more = true;
            do {
                more = m_source->next(&e, &m_position);
                if (more) {
                    m_applier->apply(e);
                    m_cleaned += e.cleaned ? 1 : 0;
                }
            } while (more && slice.elapsed() < m_sliceMs);
            if (!more) {
                m_readFailed = !m_source->readToEnd();
                finish(m_applier->count());
                return;
            }
            Q_EMIT progress(m_position, m_total, m_applier->count());
        }
    } catch (const vdb::DbError&) {
        // The list's statements could not even be prepared: nothing was applied.
        finish(m_applier ? m_applier->count() : Result::Unreadable);
        return;
    }
    m_longestSlice = std::max(m_longestSlice, m_sinceReport.elapsed());
    m_sinceReport.restart();
    if (m_running) {
        m_timer.start();
    }
}

}  // namespace ContactImport
