#include "RunHistory.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "Database.h"
#include "Schema.h"
#include "StoreGlobals.h"
#include "TimerTurn.h"

// The thread that commits the batches, over a connection of its own to history.db. It takes the
// batches in the order they were handed over and keeps what came of each, in that order, until
// the owner delivers it.
class RunHistory::Writer
{
public:
    Writer(std::unique_ptr<vdb::Database> db, std::function<void()> finished)
        : m_db(std::move(db))
        , m_finished(std::move(finished))
        , m_thread([this] { run(); })
    {
    }

    // Commits what it holds, then stops.
    ~Writer()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void submit(std::vector<Queued> batch)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_todo.push_back(std::move(batch));
        }
        m_wake.notify_all();
    }

    // Until every batch handed over is committed or has failed.
    void waitIdle()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_idle.wait(lock, [this] { return m_todo.empty() && !m_busy; });
    }

    // The oldest batch that is done; false when none is.
    bool takeDone(Written* out)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_done.empty())
            return false;
        *out = std::move(m_done.front());
        m_done.pop_front();
        return true;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (true) {
            m_wake.wait(lock, [this] { return m_stop || !m_todo.empty(); });
            if (m_todo.empty())
                return;
            Written w;
            w.batch = std::move(m_todo.front());
            m_todo.pop_front();
            m_busy = true;
            lock.unlock();
            try {
                writeBatch(*m_db, w.batch);
            } catch (const vdb::DbError& e) {
                w.error = e.text().isEmpty() ? QStringLiteral("the history could not be written") : e.text();
            } catch (const std::exception& e) {
                // Out of memory, most likely: the batch is reported as not written, the journal
                // keeps its outcomes.
                w.error =
                    QStringLiteral("the history could not be written: ") + QString::fromLocal8Bit(e.what());
            }
            lock.lock();
            m_done.push_back(std::move(w));
            m_busy = false;
            m_idle.notify_all();
            m_finished();
        }
    }

    std::unique_ptr<vdb::Database> m_db;
    std::function<void()> m_finished;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::vector<Queued>> m_todo;
    std::deque<Written> m_done;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

namespace {

// The start of a journal line, "<row> <outcome>", written at `p` (room for 33 characters); the
// end of what was written.
char* journalHead(char* p, qint64 rowId, int outcome)
{
    p = std::to_chars(p, p + 20, rowId).ptr;
    *p++ = ' ';
    return std::to_chars(p, p + 12, outcome).ptr;
}

void appendJournalLine(QByteArray& out, qint64 rowId, int outcome, const QString& reason)
{
    char head[48];
    out.append(head, journalHead(head, rowId, outcome) - head);
    if (!reason.isEmpty())
        out += ' ' + reason.toUtf8().toBase64();
    out += '\n';
}

}  // namespace

RunHistory::RunHistory(const QString& dataFolder, QObject* parent)
    : QObject(parent)
{
    m_db = vdb::Database::open(Store::historyDbPath(dataFolder));
    Schema::upgradeHistoryDb(*m_db);
    // Posted from the writer's thread: the delivery runs on this object's own.
    m_writer = std::make_unique<Writer>(vdb::Database::open(Store::historyDbPath(dataFolder)),
        [this] { QMetaObject::invokeMethod(this, &RunHistory::deliver, Qt::QueuedConnection); });
    m_timer.setSingleShot(true);
    m_timer.setInterval(FlushMs);
    // The batch is handed over once the timer's callback has returned, as is the one a full queue
    // hands over from inside a session's completion.
    TimerTurn::connect(&m_timer, this, &RunHistory::handOff);
}

RunHistory::~RunHistory()
{
    flush();
    m_writer.reset();
}

void RunHistory::setJournal(const QString& path)
{
    m_journal = std::make_unique<QFile>(path);
    // Unbuffered: each line reaches the system with its own write, so it outlives this process.
    if (!m_journal->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        m_journal.reset();
}

void RunHistory::writeJournal(const char* p, qsizetype n)
{
    // Straight to the descriptor: the file is unbuffered and appended to, so nothing of the
    // device's own bookkeeping is needed for a line.
    const int fd = m_journal->handle();
    while (n > 0) {
        const ssize_t w = ::write(fd, p, static_cast<size_t>(n));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= w;
    }
}

void RunHistory::closeJournal()
{
    flush();
    if (!m_journal)
        return;
    const QString path = m_journal->fileName();
    m_journal.reset();
    if (!m_batchFailed) {
        QFile::remove(path);
        // What a kill in the middle of cutting the journal left beside it.
        QFile::remove(path + QStringLiteral(".next"));
    }
}

qint64 RunHistory::applyJournal(const QString& path)
{
    settle();
    QFile f(path);
    if (!f.exists())
        return 0;
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    qint64 changed = 0;
    {
        vdb::Transaction tx(*m_db, vdb::Transaction::Kind::Immediate);
        auto up = m_db->prepare(QStringLiteral(
            "UPDATE history_addresses SET outcome = ?, sent = ?, reason = ? WHERE ID = ? AND outcome = 0"));
        for (const QByteArray& line : lines) {
            // "<row> <outcome>", or "<row> <outcome> <Base64 of the reason>" for a failed row and
            // for a pending one that waits for the user.
            const QList<QByteArray> parts = line.trimmed().split(' ');
            if (parts.size() != 2 && parts.size() != 3)
                continue;  // a line cut by the kill
            bool ok1 = false, ok2 = false;
            const qint64 row = parts[0].toLongLong(&ok1);
            const int outcome = parts[1].toInt(&ok2);
            // A pending row changes only by the reason it is given.
            if (!ok1 || !ok2 || outcome < Schema::OutcomePending || outcome > Schema::OutcomeFailed
                || (outcome == Schema::OutcomePending && parts.size() != 3))
                continue;
            QVariant reason;
            if (parts.size() == 3) {
                const auto decoded =
                    QByteArray::fromBase64Encoding(parts[2], QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded)
                    continue;
                reason = QString::fromUtf8(*decoded).left(255);
            }
            up.bind(1, outcome).bind(2, outcome == Schema::OutcomeSent ? 1 : 0).bind(3, reason).bind(4, row);
            changed += up.exec();
        }
        tx.commit();
    }
    QFile::remove(path);
    return changed;
}

qint64 RunHistory::recordMailing(const MailingRow& row,
    const std::function<bool(qint64*, QString*)>& nextRecipient,
    const std::function<void(qint64)>& withinRecord)
{
    settle();
    vdb::Transaction tx(*m_db, vdb::Transaction::Kind::Immediate);
    m_db->exec(
        QStringLiteral("INSERT INTO history_mailings (date, title, listname, listcode, pop3mail, complete)"
                       " VALUES (?, ?, ?, ?, ?, 0)"),
        {row.date, row.title.left(255), row.listName.left(255), row.listCode.left(255),
            row.pop3mail.left(255)});
    const qint64 id = m_db->lastInsertId();
    auto ins = m_db->prepare(QStringLiteral(
        "INSERT INTO history_addresses (IDmailing, IDaddress, email, sent, outcome) VALUES (?, ?, ?, 0, 0)"));
    qint64 contactId = 0;
    QString email;
    while (nextRecipient(&contactId, &email)) {
        ins.bind(1, id).bind(2, contactId).bind(3, email.trimmed().left(255));
        ins.exec();
    }
    if (withinRecord)
        withinRecord(id);
    tx.commit();
    return id;
}

std::vector<RunHistory::Recipient> RunHistory::rows(
    qint64 mailingId, int outcome, qint64 afterRowId, int limit)
{
    // A batch in the writer's hands changes only rows at or below its highest ID.
    if (m_inFlightTop > afterRowId)
        settle();
    std::vector<Recipient> out;
    auto st =
        m_db->prepare(QStringLiteral("SELECT ID, IDaddress, email, outcome FROM history_addresses"
                                     " WHERE IDmailing = ? AND outcome = ? AND ID > ? ORDER BY ID LIMIT ?"));
    st.bind(1, mailingId).bind(2, outcome).bind(3, afterRowId).bind(4, limit);
    while (st.next())
        out.push_back({st.integer(0), st.integer(1), st.text(2), static_cast<int>(st.integer(3))});
    return out;
}

qint64 RunHistory::rowCount(qint64 mailingId)
{
    settle();
    return m_db
        ->scalar(QStringLiteral("SELECT COUNT(*) FROM history_addresses WHERE IDmailing = ?"), {mailingId})
        .toLongLong();
}

qint64 RunHistory::countWithOutcome(qint64 mailingId, int outcome)
{
    settle();
    return m_db
        ->scalar(QStringLiteral("SELECT COUNT(*) FROM history_addresses WHERE IDmailing = ? AND outcome = ?"),
            {mailingId, outcome})
        .toLongLong();
}

std::vector<QString> RunHistory::sentAddresses(qint64 mailingId)
{
    settle();
    std::vector<QString> out;
    auto st = m_db->prepare(QStringLiteral(
        "SELECT email FROM history_addresses WHERE IDmailing = ? AND outcome = ? ORDER BY ID"));
    st.bind(1, mailingId).bind(2, static_cast<int>(Schema::OutcomeSent));
    while (st.next())
        out.push_back(st.text(0));
    return out;
}

std::vector<std::pair<qint64, QString>> RunHistory::sentRows(qint64 mailingId)
{
    settle();
    std::vector<std::pair<qint64, QString>> out;
    auto st = m_db->prepare(QStringLiteral(
        "SELECT ID, email FROM history_addresses WHERE IDmailing = ? AND outcome = ? ORDER BY ID"));
    st.bind(1, mailingId).bind(2, static_cast<int>(Schema::OutcomeSent));
    while (st.next())
        out.emplace_back(st.integer(0), st.text(1));
    return out;
}

QString RunHistory::rowAddress(qint64 rowId)
{
    auto st = m_db->prepare(QStringLiteral("SELECT email FROM history_addresses WHERE ID = ?"));
    st.bind(1, rowId);
    return st.next() ? st.text(0) : QString();
}

void RunHistory::forEachAddress(qint64 mailingId, const std::function<void(QByteArrayView address)>& f)
{
    // A row's address never changes once it is recorded: nothing queued needs to be written first.
    auto st = m_db->prepare(QStringLiteral("SELECT email FROM history_addresses WHERE IDmailing = ?"));
    st.bind(1, mailingId);
    while (st.next())
        f(st.bytes(0));
}

void RunHistory::queueOutcome(
    qint64 rowId, int outcome, std::function<void()> onWritten, const QString& reason)
{
    const QString kept = reason.left(255);
    if (m_journal) {
        // The line is made without the heap (most outcomes have no reason) and reaches the system
        // with one write of its own before this returns.
        if (kept.isEmpty()) {
            char head[48];
            char* p = journalHead(head, rowId, outcome);
            *p++ = '\n';
            writeJournal(head, p - head);
        } else {
            QByteArray line;
            appendJournalLine(line, rowId, outcome, kept);
            writeJournal(line.constData(), line.size());
        }
    }
    m_queue.push_back({rowId, outcome, std::move(onWritten), kept});
    if (static_cast<int>(m_queue.size()) == FlushRows)
        QMetaObject::invokeMethod(this, &RunHistory::handOff, Qt::QueuedConnection);
    else if (!m_timer.isActive())
        m_timer.start();
}

void RunHistory::flush()
{
    handOff();
    settle();
}

void RunHistory::handOff()
{
    m_timer.stop();
    if (m_queue.empty())
        return;
    std::vector<Queued> batch;
    batch.swap(m_queue);
    for (const Queued& q : batch)
        m_inFlightTop = std::max(m_inFlightTop, q.rowId);
    ++m_inFlight;
    m_writer->submit(std::move(batch));
}

void RunHistory::settle()
{
    if (m_inFlight == 0)
        return;
    m_writer->waitIdle();
    deliver();
}

void RunHistory::deliver()
{
    // One batch at a time: what a delivery runs may flush, and the batches after it then still
    // come in their order.
    Written w;
    while (m_writer->takeDone(&w)) {
        --m_inFlight;
        if (m_inFlight == 0)
            m_inFlightTop = 0;
        if (!w.error.isEmpty()) {
            // The journal keeps these outcomes for the next run of the mailing.
            m_batchFailed = true;
            Q_EMIT writeFailed(w.error);
            continue;
        }
        if (m_journal && m_inFlight == 0 && !m_batchFailed)
            cutJournal();
        for (Queued& q : w.batch) {
            if (q.onWritten)
                q.onWritten();
        }
        Q_EMIT batchWritten();
    }
}

void RunHistory::cutJournal()
{
    // Every outcome handed to the writer is committed: the journal need hold only those queued
    // since. They are written to a file of their own that then takes the journal's place, so a
    // kill at any point leaves a journal holding at least every outcome not yet committed.
    if (m_queue.empty()) {
        m_journal->resize(0);
        return;
    }
    const QString path = m_journal->fileName();
    const QString next = path + QStringLiteral(".next");
    QByteArray lines;
    for (const Queued& q : m_queue)
        appendJournalLine(lines, q.rowId, q.outcome, q.reason);
    {
        QFile out(next);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
            || out.write(lines) != lines.size()) {
            out.remove();
            return;  // the journal as it stands holds them too
        }
    }
    if (::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(next);
        return;
    }
    auto reopened = std::make_unique<QFile>(path);
    if (!reopened->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        // The file in place holds every outcome not committed; the ones to come are written to
        // the history alone, as when the journal cannot be made at the start.
        m_journal.reset();
        return;
    }
    m_journal = std::move(reopened);
}

void RunHistory::writeBatch(vdb::Database& db, const std::vector<Queued>& batch)
{
    vdb::Transaction tx(db, vdb::Transaction::Kind::Immediate);
    auto up = db.prepare(
        QStringLiteral("UPDATE history_addresses SET outcome = ?, sent = ?, reason = ? WHERE ID = ?"));
    // Most outcomes of a batch are alike (sent, no reason): a run of them is written by one
    // statement for up to kRowsAStatement rows, not a statement a row. The runs keep the
    // batch's order, so a row queued twice still ends with its later outcome.
    QString marks = QStringLiteral("?3");
    for (int i = 1; i < kRowsAStatement; ++i)
        marks += QStringLiteral(", ?%1").arg(i + 3);
    auto upMany = db.prepare(
        QStringLiteral("UPDATE history_addresses SET outcome = ?1, sent = ?2, reason = NULL WHERE ID IN (")
        + marks + QChar(')'));
    for (size_t i = 0; i < batch.size();) {
        const Queued& q = batch[i];
        const int sent = q.outcome == Schema::OutcomeSent ? 1 : 0;
        size_t run = 1;
        if (q.reason.isEmpty()) {
            while (i + run < batch.size() && static_cast<int>(run) < kRowsAStatement
                && batch[i + run].outcome == q.outcome && batch[i + run].reason.isEmpty())
                ++run;
        }
        if (run == 1) {
            up.bind(1, q.outcome)
                .bind(2, sent)
                .bind(3, q.reason.isEmpty() ? QVariant() : QVariant(q.reason))
                .bind(4, q.rowId);
            up.exec();
        } else {
            upMany.bind(1, q.outcome).bind(2, sent);
            // No row has a negative ID: the places a short run leaves find nothing.
            for (int k = 0; k < kRowsAStatement; ++k)
                upMany.bind(k + 3, static_cast<size_t>(k) < run ? batch[i + k].rowId : qint64(-1));
            upMany.exec();
        }
        i += run;
    }
    tx.commit();
}

QString RunHistory::reason(qint64 rowId)
{
    settle();
    return m_db->scalar(QStringLiteral("SELECT reason FROM history_addresses WHERE ID = ?"), {rowId})
        .toString();
}

bool RunHistory::isComplete(qint64 mailingId)
{
    return countWithOutcome(mailingId, Schema::OutcomePending) == 0;
}

bool RunHistory::markCompleteIfDone(qint64 mailingId)
{
    flush();
    if (!isComplete(mailingId))
        return false;
    m_db->exec(QStringLiteral("UPDATE history_mailings SET complete = 1 WHERE ID = ?"), {mailingId});
    return true;
}

bool RunHistory::readMailing(qint64 mailingId, MailingRow* row)
{
    auto st = m_db->prepare(QStringLiteral(
        "SELECT date, title, listname, listcode, pop3mail FROM history_mailings WHERE ID = ?"));
    st.bind(1, mailingId);
    if (!st.next())
        return false;
    row->date = st.value(0).toDateTime();
    row->title = st.text(1);
    row->listName = st.text(2);
    row->listCode = st.text(3);
    row->pop3mail = st.text(4);
    return true;
}
