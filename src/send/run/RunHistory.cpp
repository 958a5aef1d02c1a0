#include "RunHistory.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <charconv>

#include <unistd.h>

#include "Database.h"
#include "Schema.h"
#include "StoreGlobals.h"
#include "TimerTurn.h"

RunHistory::RunHistory(const QString& dataFolder, QObject* parent)
    : QObject(parent)
{
    m_db = vdb::Database::open(Store::historyDbPath(dataFolder));
    Schema::upgradeHistoryDb(*m_db);
    m_timer.setSingleShot(true);
    m_timer.setInterval(FlushMs);
    // A flush may wait for another user's lock on the history: it runs once the timer's callback
    // has returned, as does the one a full queue asks for from inside a session's completion.
    TimerTurn::connect(&m_timer, this, &RunHistory::flush);
}

RunHistory::~RunHistory()
{
    flush();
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
    if (!m_batchFailed)
        QFile::remove(path);
}

qint64 RunHistory::applyJournal(const QString& path)
{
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
    return m_db
        ->scalar(QStringLiteral("SELECT COUNT(*) FROM history_addresses WHERE IDmailing = ?"), {mailingId})
        .toLongLong();
}

qint64 RunHistory::countWithOutcome(qint64 mailingId, int outcome)
{
    return m_db
        ->scalar(QStringLiteral("SELECT COUNT(*) FROM history_addresses WHERE IDmailing = ? AND outcome = ?"),
            {mailingId, outcome})
        .toLongLong();
}

std::vector<QString> RunHistory::sentAddresses(qint64 mailingId)
{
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

void RunHistory::queueOutcome(
    qint64 rowId, int outcome, std::function<void()> onWritten, const QString& reason)
{
    const QString kept = reason.left(255);
    if (m_journal) {
        // The line is made without the heap (most outcomes have no reason) and reaches the system
        // with one write of its own before this returns.
        char head[48];
        char* p = std::to_chars(head, head + 20, rowId).ptr;
        *p++ = ' ';
        p = std::to_chars(p, p + 12, outcome).ptr;
        if (kept.isEmpty()) {
            *p++ = '\n';
            writeJournal(head, p - head);
        } else {
            const QByteArray line = QByteArray(head, p - head) + ' ' + kept.toUtf8().toBase64() + '\n';
            writeJournal(line.constData(), line.size());
        }
    }
    m_queue.push_back({rowId, outcome, std::move(onWritten), kept});
    if (static_cast<int>(m_queue.size()) == FlushRows)
        QMetaObject::invokeMethod(this, &RunHistory::flush, Qt::QueuedConnection);
    else if (!m_timer.isActive())
        m_timer.start();
}

void RunHistory::flush()
{
    m_timer.stop();
    if (m_queue.empty())
        return;
    std::vector<Queued> batch;
    batch.swap(m_queue);
    try {
        vdb::Transaction tx(*m_db, vdb::Transaction::Kind::Immediate);
        auto up = m_db->prepare(
            QStringLiteral("UPDATE history_addresses SET outcome = ?, sent = ?, reason = ? WHERE ID = ?"));
        // Most outcomes of a batch are alike (sent, no reason): a run of them is written by one
        // statement for up to kRowsAStatement rows, not a statement a row. The runs keep the
        // batch's order, so a row queued twice still ends with its later outcome.
        QString marks = QStringLiteral("?3");
        for (int i = 1; i < kRowsAStatement; ++i)
            marks += QStringLiteral(", ?%1").arg(i + 3);
        auto upMany = m_db->prepare(
            QStringLiteral(
                "UPDATE history_addresses SET outcome = ?1, sent = ?2, reason = NULL WHERE ID IN (")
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
    } catch (const vdb::DbError& e) {
        // The journal keeps these outcomes for the next run of the mailing.
        m_batchFailed = true;
        Q_EMIT writeFailed(e.text());
        return;
    }
    if (m_journal && m_queue.empty() && !m_batchFailed)
        m_journal->resize(0);
    for (Queued& q : batch) {
        if (q.onWritten)
            q.onWritten();
    }
    Q_EMIT batchWritten();
}

QString RunHistory::reason(qint64 rowId)
{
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
