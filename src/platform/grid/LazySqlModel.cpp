#include "LazySqlModel.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <sqlcipher/sqlite3.h>

#include "Database.h"

namespace {

// Rows read together when a view first asks for one of them: one query per block.
constexpr qint64 kBlockRows = 64;
// A chunk of keys read from the event loop should take at most about this long; and it never
// reads more keys than this at once.
constexpr qint64 kChunkPauseMs = 40;
constexpr qint64 kLargestChunk = 262144;

// The date and the wall-clock time of a stored date value; false when it holds none.
bool storedDateFields(const QVariant& v, QDate* date, QTime* time)
{
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime d = v.toDateTime();
        *date = d.date();
        *time = d.time();
        return d.isValid();
    }
    const QString text = v.toString();
    const QStringView s = QStringView(text).trimmed();
    // The form the program stores, read by hand (and without a copy of each part): the general
    // parser costs ten times as much, and every painted date cell goes through here.
    if (s.size() == 19 && s[4] == QLatin1Char('-') && s[7] == QLatin1Char('-') && s[10] == QLatin1Char(' ')
        && s[13] == QLatin1Char(':') && s[16] == QLatin1Char(':')) {
        bool ok[6];
        const int parts[6] = {s.mid(0, 4).toInt(&ok[0]), s.mid(5, 2).toInt(&ok[1]), s.mid(8, 2).toInt(&ok[2]),
            s.mid(11, 2).toInt(&ok[3]), s.mid(14, 2).toInt(&ok[4]), s.mid(17, 2).toInt(&ok[5])};
        *date = QDate(parts[0], parts[1], parts[2]);
        *time = QTime(parts[3], parts[4], parts[5]);
        if (ok[0] && ok[1] && ok[2] && ok[3] && ok[4] && ok[5] && date->isValid() && time->isValid()) {
            return true;
        }
    }
    const QString trimmed = s.toString();
    QDateTime d = QDateTime::fromString(trimmed, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!d.isValid()) {
        d = QDateTime::fromString(trimmed, QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    if (!d.isValid()) {
        d = QDateTime(QDate::fromString(trimmed, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    }
    *date = d.date();
    *time = d.time();
    return d.isValid();
}

QDateTime parseStoredDate(const QVariant& v)
{
    QDate date;
    QTime time;
    return storedDateFields(v, &date, &time) ? QDateTime(date, time) : QDateTime();
}

bool isNullValue(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

bool isEmptyValue(const QVariant& v)
{
    return !v.isValid() || v.isNull() || v.toString().isEmpty();
}

}  // namespace

LazySqlModel::LazySqlModel(QObject* parent)
    : QAbstractTableModel(parent)
    , m_loadTimer(new QTimer(this))
{
    // The chunks run from the event loop between the view's paints and the user's input.
    m_loadTimer->setSingleShot(true);
    m_loadTimer->setInterval(0);
    connect(m_loadTimer, &QTimer::timeout, this, &LazySqlModel::loadNextChunk);
}

LazySqlModel::~LazySqlModel()
{
    // The worker's connection is interrupted: it ends within its statement's next step.
    cancelRestRead();
}

// The worker's read of the rest: what to run, made on the GUI thread; the keys it read and how it
// ended, handed back when the thread is joined (the join orders every write before the read).
struct LazySqlModel::RestRead
{
    std::function<std::unique_ptr<vdb::Database>()> open;
    QString sql;
    std::vector<QVariant> binds;
    // Every key of the order (started beside the first screen's read, checked against it), or
    // the keys after the first screen's last row.
    bool wholeOrder = false;
    LazySqlModel* receiver = nullptr;
    quint64 serial = 0;  // tells a queued result of a read dropped since
    std::thread thread;
    std::mutex lock;  // guards handle, and cancelled against the result's posting
    sqlite3* handle = nullptr;  // while the worker's connection is open
    // Also asked by the statement's progress handler: an interrupt that comes before the
    // statement's first step would be lost.
    std::atomic<bool> cancelled{false};
    // Written by the worker, read after the join.
    bool ok = false;
    std::vector<qint64> keys;
};

void LazySqlModel::runRestRead(const std::shared_ptr<RestRead>& job)
{
    try {
        const std::unique_ptr<vdb::Database> db = job->open();
        {
            std::lock_guard<std::mutex> g(job->lock);
            if (job->cancelled) {
                return;
            }
            job->handle = db->handle();
        }
        sqlite3_progress_handler(
            db->handle(), 1000,
            [](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; },
            &job->cancelled);
        try {
            vdb::Statement st = db->prepare(job->sql);
            st.bindAll(job->binds);
            while (st.next()) {
                job->keys.push_back(st.integer(0));
            }
            job->ok = true;
        } catch (const vdb::DbError&) {
            job->keys.clear();  // read again on the GUI thread, which reports the fault
        }
        std::lock_guard<std::mutex> g(job->lock);
        job->handle = nullptr;  // no interrupt reaches a connection that closes
    } catch (const vdb::DbError&) {
        // Not opened (an exclusive holder, a file gone): the GUI thread reads the rest itself.
    }
    std::lock_guard<std::mutex> g(job->lock);
    if (!job->cancelled) {
        // The model joins the thread before it goes, so it is alive here; an event still queued
        // when it goes is dropped with it.
        LazySqlModel* model = job->receiver;
        const quint64 serial = job->serial;
        QMetaObject::invokeMethod(
            model, [model, serial]() { model->restReadDone(serial); }, Qt::QueuedConnection);
    }
}

bool LazySqlModel::startRestRead(bool wholeOrder)
{
    // Its own connection sees what the grid's sees only outside a transaction of the grid's, and
    // an exclusive holder (ourselves) admits no second connection.
    if ((!wholeOrder && !m_hasCursor) || m_db->path().isEmpty() || m_db->isExclusive()
        || m_db->inTransaction()) {
        return false;
    }
    auto job = std::make_shared<RestRead>();
    // A short wait for a lock: a worker that cannot read leaves the rest to the GUI thread's
    // connection (and its own time-out), and a stop never waits long for it.
    job->open = m_db->reopener(vdb::OpenMode::ReadOnly, 1000);
    job->wholeOrder = wholeOrder;
    job->binds = m_loadFilterValues;
    if (wholeOrder) {
        job->sql = m_loadKeysSql;
    } else {
        const QString condition = continuationCondition(job->binds, 0);
        job->sql = keysQuery({condition});
    }
    job->binds.push_back(qint64(-1));
    job->receiver = this;
    job->serial = ++m_restSerial;
    job->thread = std::thread([job]() { runRestRead(job); });
    m_restRead = std::move(job);
    ++m_queries;
    return true;
}

void LazySqlModel::cancelRestRead()
{
    if (!m_restRead) {
        return;
    }
    const std::shared_ptr<RestRead> job = std::move(m_restRead);
    m_restRead.reset();
    {
        std::lock_guard<std::mutex> g(job->lock);
        job->cancelled = true;
        if (job->handle) {
            sqlite3_interrupt(job->handle);
        }
    }
    job->thread.join();
}

void LazySqlModel::restReadDone(quint64 serial)
{
    if (!m_restRead || m_restRead->serial != serial) {
        return;  // a result of a read dropped since (a refetch, a wait that took it already)
    }
    if (!takeRestRead() && !m_complete && !startRestRead(false)) {
        m_loadTimer->start();  // the rest from the event loop, as without the worker
    }
}

bool LazySqlModel::takeRestRead()
{
    const std::shared_ptr<RestRead> job = std::move(m_restRead);
    m_restRead.reset();
    job->thread.join();
    if (!job->ok) {
        return false;
    }
    m_fresh.clear();
    if (job->wholeOrder) {
        // Read beside the first screen, by another statement: its first rows are the first
        // screen's unless another user wrote in between, and the rest then continues after the
        // first screen's last row (read anew: its snapshot may not be the first screen's).
        const size_t n = m_keys.size();
        if (job->keys.size() < n || !std::equal(m_keys.begin(), m_keys.end(), job->keys.begin())) {
            return false;
        }
        m_fresh.assign(job->keys.begin() + qint64(n), job->keys.end());
    } else {
        // After the first screen's last row, in another snapshot than the first screen's: a row
        // another user moved in between shows once.
        m_fresh.reserve(job->keys.size());
        for (qint64 k : m_keys) {
            markSeen(k);
        }
        for (qint64 k : job->keys) {
            if (markSeen(k)) {
                m_fresh.push_back(k);
            }
        }
    }
    job->keys = std::vector<qint64>();
    ++m_loadChunks;
    m_complete = true;
    if (!m_fresh.empty()) {
        const int first = int(m_keys.size());
        beginInsertRows(QModelIndex(), first, first + int(m_fresh.size()) - 1);
        m_keys.insert(m_keys.end(), m_fresh.begin(), m_fresh.end());
        endInsertRows();
    }
    m_fresh = std::vector<qint64>();
    stopLoading();
    fitKeys();
    Q_EMIT loadCompleted();
    return true;
}

void LazySqlModel::setDatabase(vdb::Database* db)
{
    // A statement belongs to its connection: a new connection prepares its own.
    m_firstRead.reset();
    m_firstReadSql.clear();
    m_db = db;
}

void LazySqlModel::setTable(const QString& table, const QString& keyColumn)
{
    m_table = table;
    m_keyColumn = keyColumn;
}

void LazySqlModel::setFilter(const QString& sqlCondition, const std::vector<QVariant>& values)
{
    m_filter = sqlCondition;
    m_filterValues = values;
}

void LazySqlModel::setColumns(const QVector<GridColumn>& columns)
{
    beginResetModel();
    m_columns = columns;
    m_cache.clear();
    m_lastRow = nullptr;
    endResetModel();
}

GridColumn& LazySqlModel::column(int designIndex)
{
    return m_columns[modelColumnOf(designIndex)];
}

const GridColumn* LazySqlModel::columnByIndex(int designIndex) const
{
    const int c = modelColumnOf(designIndex);
    return c < 0 ? nullptr : &m_columns[c];
}

int LazySqlModel::modelColumnOf(int designIndex) const
{
    for (int c = 0; c < m_columns.size(); ++c) {
        if (m_columns[c].index == designIndex) {
            return c;
        }
    }
    return -1;
}

void LazySqlModel::setSortKeys(const QVector<GridSortKey>& keys)
{
    m_sortKeys.clear();
    for (const GridSortKey& k : keys) {
        if (columnByIndex(k.column)) {
            m_sortKeys.append(k);
        }
    }
}

void LazySqlModel::setGroups(const QVector<GridSortKey>& groups)
{
    m_groups.clear();
    for (const GridSortKey& g : groups) {
        if (columnByIndex(g.column)) {
            m_groups.append(g);
        }
    }
}

void LazySqlModel::setTotalsMode(int mode)
{
    const int m = mode == 2 ? 2 : 0;
    if (m == m_totalsMode) {
        return;
    }
    m_totalsMode = m;
    if (!m_groups.isEmpty() && !m_keys.empty()) {
        beginResetModel();
        buildGroups();
        endResetModel();
    }
}

void LazySqlModel::setCacheCapacity(int rows)
{
    m_cacheCapacity = std::max<int>(int(kBlockRows) * 2, rows);
    trimCache();
}

QString LazySqlModel::orderExpression(const GridSortKey& key, bool forGroup) const
{
    const GridColumn* c = columnByIndex(key.column);
    QString e;
    if (c->kind == GridColumn::Kind::Text) {
        // Text compares without regard to case, as the rest of the program does; in a group an
        // empty text and a missing one are the same group.
        e = forGroup ? QStringLiteral("IFNULL(%1, '') COLLATE NOCASE").arg(c->field)
                     : QStringLiteral("%1 COLLATE NOCASE").arg(c->field);
    } else {
        e = c->field;
    }
    return e;
}

QString LazySqlModel::whereClause() const
{
    return m_filter.isEmpty() ? QString() : QStringLiteral(" WHERE (") + m_filter + QStringLiteral(")");
}

bool LazySqlModel::sameLoadTexts() const
{
    if (m_textsTable != m_table || m_textsKeyColumn != m_keyColumn || m_loadFilter != m_filter
        || m_textsSortKeys != m_sortKeys || m_textsColumns.size() != m_columns.size()) {
        return false;
    }
    for (int c = 0; c < m_columns.size(); ++c) {
        const GridColumn& was = m_textsColumns[c];
        const GridColumn& now = m_columns[c];
        if (was.index != now.index || was.kind != now.kind || was.field != now.field) {
            return false;
        }
    }
    return true;
}

void LazySqlModel::prepareLoadTexts()
{
    // The statements of a load follow from the table, its filter, the sort keys and the columns:
    // a re-read of the same list (every activation of a page) builds none of their texts again.
    if (m_textsValid && sameLoadTexts()) {
        return;
    }
    m_textsValid = false;
    m_loadFilter = m_filter;
    m_loadOrder.clear();
    QStringList order;
    for (const GridSortKey& k : m_sortKeys) {
        const LoadOrder o{orderExpression(k, false), k.order == Qt::DescendingOrder, modelColumnOf(k.column)};
        m_loadOrder.append(o);
        order << o.expression + (o.descending ? " DESC" : " ASC");
    }
    order << m_keyColumn + QStringLiteral(" ASC");
    m_loadOrderBy = order.join(", ");
    m_loadKeysSql = keysQuery({});
    // The first read: the keys and the shown columns, among them every sort column (the block's
    // last row gives the next chunk's cursor).
    QStringList fields;
    fields << m_keyColumn;
    for (const GridColumn& c : m_columns) {
        fields << c.field;
    }
    m_loadFirstReadSql =
        QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4 LIMIT ?")
            .arg(fields.join(", "), m_table,
                m_loadFilter.isEmpty() ? QString()
                                       : QStringLiteral(" WHERE (") + m_loadFilter + QStringLiteral(")"),
                m_loadOrderBy);
    m_textsTable = m_table;
    m_textsKeyColumn = m_keyColumn;
    m_textsSortKeys = m_sortKeys;
    m_textsColumns = m_columns;
    m_textsValid = true;
}

bool LazySqlModel::refetch()
{
    stopLoading();
    ++m_generation;
    beginResetModel();
    m_keys.clear();
    m_leaves.clear();
    m_groupList.clear();
    m_specials.clear();
    // No row of the cache is shown until it is read again: the first read puts the rows of the
    // first screen back into the places they had (their room kept, every value read anew), and
    // whatever it did not read is dropped below. A larger cache is emptied at once.
    const quint64 readBefore = m_stamp;
    if (m_cache.size() > kBlockRows) {
        m_cache.clear();
    }
    m_lastRow = nullptr;
    m_readFailed = false;
    m_missingReported = false;
    m_totalCache = -1;
    m_loadChunks = 0;
    m_loadChunkRows = m_chunkRows;
    bool ok = true;
    int errNumber = 0;
    QString errText;
    if (m_db && !m_table.isEmpty()) {
        try {
            if (m_groups.isEmpty()) {
                m_loadFilterValues = m_filterValues;
                prepareLoadTexts();
                m_complete = false;
                // The first screen always comes from its own ORDER BY ... LIMIT, before the rest.
                // An order an index gives continues in chunks; any other needs a sort of the whole
                // list, which one chunk would pay as the whole rest does: the rest then comes in
                // one read, from the event loop after the first paint.
                m_chunked = m_firstBlockRows > 0;
                m_restInOneRead = m_chunked && !orderUsesIndex(m_loadKeysSql, m_loadFilterValues);
                if (m_restInOneRead) {
                    // The whole sort starts now on a connection of its own, beside the first
                    // screen's: the whole list is in about when one sort of it would be, and the
                    // event loop keeps turning meanwhile.
                    startRestRead(true);
                }
                if (m_chunked && firstBlockWithValues()) {
                    readFirstBlock();
                } else {
                    readKeys(m_chunked ? m_firstBlockRows : -1, false);
                }
                if (m_complete) {
                    stopLoading();
                } else if (!m_restRead && (!m_restInOneRead || !startRestRead(false))) {
                    m_loadTimer->start();
                }
            } else {
                readGroupedKeys();
            }
            buildGroups();
        } catch (const vdb::DbError& e) {
            stopLoading();
            m_keys.clear();
            m_leaves.clear();
            m_groupList.clear();
            m_specials.clear();
            ok = false;
            errNumber = e.jetNumber();
            errText = e.text();
        }
    }
    dropRowsReadBefore(readBefore);
    if (m_complete) {
        fitKeys();
    }
    endResetModel();
    Q_EMIT layoutRefetched();
    if (!ok) {
        Q_EMIT databaseError(errNumber, errText, true);
    } else if (m_complete) {
        Q_EMIT loadCompleted();
    }
    return ok;
}

void LazySqlModel::readGroupedKeys()
{
    QStringList order;
    for (const GridSortKey& g : m_groups) {
        order << orderExpression(g, true) + (g.order == Qt::DescendingOrder ? " DESC" : " ASC");
    }
    for (const GridSortKey& k : m_sortKeys) {
        order << orderExpression(k, false) + (k.order == Qt::DescendingOrder ? " DESC" : " ASC");
    }
    order << m_keyColumn + QStringLiteral(" ASC");
    // The keys and the group counts must describe the same rows, even while another user
    // writes: both are read inside one read transaction.
    std::unique_ptr<vdb::Transaction> tx;
    if (!m_db->inTransaction()) {
        tx = std::make_unique<vdb::Transaction>(*m_db);
    }
    {
        vdb::Statement st = m_db->prepare(QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4")
                                              .arg(m_keyColumn, m_table, whereClause(), order.join(", ")));
        st.bindAll(m_filterValues);
        ++m_queries;
        while (st.next()) {
            m_keys.push_back(st.integer(0));
        }
    }
    QStringList exprs, ord;
    for (const GridSortKey& g : m_groups) {
        exprs << orderExpression(g, true);
        ord << orderExpression(g, true) + (g.order == Qt::DescendingOrder ? " DESC" : " ASC");
    }
    vdb::Statement st = m_db->prepare(QStringLiteral("SELECT %1, COUNT(*) FROM %2%3 GROUP BY %1 ORDER BY %4")
                                          .arg(exprs.join(", "), m_table, whereClause(), ord.join(", ")));
    st.bindAll(m_filterValues);
    ++m_queries;
    qint64 total = 0;
    while (st.next()) {
        QVector<QVariant> vals;
        for (int i = 0; i < m_groups.size(); ++i) {
            vals << st.value(i);
        }
        const qint64 n = st.integer(m_groups.size());
        total += n;
        m_leaves.emplace_back(vals, n);
    }
    if (total != qint64(m_keys.size())) {
        // Cannot happen inside one transaction; never show groups that do not match.
        m_leaves.clear();
    }
    st.reset();
    if (tx) {
        tx->commit();
    }
}

QString LazySqlModel::keysQuery(const QStringList& conditions) const
{
    // The keys alone: a chunk reads its cursor row's sort values apart (readCursorValues), and a
    // read of the whole list needs none.
    QStringList fields;
    fields << m_keyColumn;
    QStringList where;
    if (!m_loadFilter.isEmpty()) {
        where << QStringLiteral("(") + m_loadFilter + QStringLiteral(")");
    }
    where << conditions;
    return QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4 LIMIT ?")
        .arg(fields.join(", "), m_table,
            where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")),
            m_loadOrderBy);
}

bool LazySqlModel::orderUsesIndex(const QString& sql, const std::vector<QVariant>& binds) const
{
    // The plan follows from the statement's text and the schema: a re-read of the same list asks
    // once.
    if (m_planDb == m_db && m_planSql == sql) {
        return m_planIndexed;
    }
    // A chunk pays off only when an index gives the order: otherwise every chunk would scan and
    // sort the whole list again, and the first block alone costs as much as every key.
    vdb::Statement st = m_db->prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    std::vector<QVariant> all = binds;
    all.push_back(qint64(m_firstBlockRows));
    st.bindAll(all);
    ++m_queries;
    bool indexed = true;
    while (st.next()) {
        const QString detail = st.text(st.columnCount() - 1);
        // "FOR RIGHT PART OF ORDER BY" sorts only the ties of the index's order (a descending
        // sort whose ties stay ascending by key): a chunk still stops at its LIMIT.
        if (detail.contains(QLatin1String("TEMP B-TREE FOR ORDER BY"))) {
            indexed = false;
        }
    }
    m_planDb = m_db;
    m_planSql = sql;
    m_planIndexed = indexed;
    return indexed;
}

void LazySqlModel::readKeys(qint64 limit, bool announce)
{
    // The read of a refetch goes straight into the keys (the reset announces them all); a chunk
    // collects its keys apart first (in a buffer kept from chunk to chunk), to announce them as
    // inserted rows.
    m_fresh.clear();
    std::vector<qint64>& out = announce ? m_fresh : m_keys;
    if (announce && m_totalCache > qint64(m_keys.capacity())) {
        // The list's size is known: room for all of it at once, not one doubling per chunk.
        m_keys.reserve(size_t(m_totalCache));
    }
    // The keys of every step and the cursor row's sort values describe the same rows, even while
    // another user writes.
    std::unique_ptr<vdb::Transaction> tx;
    if (m_chunked && !m_db->inTransaction()) {
        tx = std::make_unique<vdb::Transaction>(*m_db);
    }
    // Without an index for the order, every statement sorts the whole list: the rest after the
    // cursor is read by one, whatever was asked.
    const bool wholeRest = m_restInOneRead && m_hasCursor;
    if (wholeRest) {
        limit = -1;
    }
    // After the cursor, in the order's own terms, come: the rows that tie with it on the first
    // sort value (an index seek on that value), then the rows whose first value follows it (a
    // plain index range, no condition tested row by row), and with a descending first key its
    // NULLs, which sort last. Each step runs only when the one before ended before its LIMIT.
    enum class Step { Ties, After, Nulls, Done };
    Step step = Step::Ties;
    // A single statement gives no key twice: only the chunks after a first read are checked
    // against the keys seen so far, and the first read's keys are marked when the first chunk
    // comes (a refetch that needs no chunk never builds the bitmap).
    const bool dedupe = m_chunked && announce;
    if (dedupe && !m_seenStarted) {
        for (qint64 k : m_keys) {
            markSeen(k);
        }
        m_seenStarted = true;
    }
    qint64 stepped = 0;
    for (;;) {
        std::vector<QVariant> binds = m_loadFilterValues;
        QStringList conditions;
        Step next = Step::Done;
        if (m_hasCursor) {
            if (wholeRest || m_loadOrder.isEmpty()) {
                // One statement for every row after the cursor: a scan each, not one per step.
                conditions << continuationCondition(binds, 0);
            } else {
                const LoadOrder& first = m_loadOrder.first();
                const QVariant& v = m_cursorValues.first();
                if (step == Step::Nulls) {
                    conditions << first.expression + QStringLiteral(" IS NULL");
                } else if (isNullValue(v)) {
                    // Rare: NULLs sort first ascending (every other row follows them) and last
                    // descending; the whole continuation is tested.
                    if (first.descending) {
                        conditions << first.expression + QStringLiteral(" IS NULL");
                    }
                    conditions << continuationCondition(binds, 0);
                } else if (step == Step::Ties) {
                    conditions << first.expression + QStringLiteral(" = ?");
                    binds.push_back(v);
                    conditions << continuationCondition(binds, 1);
                    next = Step::After;
                } else {
                    conditions << first.expression
                            + (first.descending ? QStringLiteral(" < ?") : QStringLiteral(" > ?"));
                    binds.push_back(v);
                    next = first.descending ? Step::Nulls : Step::Done;
                }
            }
        }
        const qint64 wanted = limit < 0 ? -1 : limit - stepped;
        binds.push_back(wanted);
        vdb::Statement st = m_db->prepare(keysQuery(conditions));
        st.bindAll(binds);
        ++m_queries;
        qint64 n = 0;
        qint64 lastKey = 0;
        while (st.next()) {
            ++n;
            const qint64 key = st.integer(0);
            if (!m_chunked) {
                out.push_back(key);
                continue;
            }
            lastKey = key;
            if (!dedupe || markSeen(key)) {
                out.push_back(key);
            }
        }
        st.reset();
        stepped += n;
        if (m_chunked && n > 0 && n == wanted) {
            // The LIMIT was reached: the last row is the cursor. Only its sort values are read,
            // not every row's.
            m_cursorKey = lastKey;
            m_hasCursor = readCursorValues(lastKey);
            if (!m_hasCursor) {
                m_complete = true;  // cannot happen inside the read transaction
                break;
            }
        }
        if (limit >= 0 && stepped >= limit) {
            break;
        }
        if (next == Step::Done) {
            m_complete = true;
            break;
        }
        step = next;
    }
    if (tx) {
        tx->commit();
    }
    if (!announce || m_fresh.empty()) {
        return;
    }
    const int first = int(m_keys.size());
    beginInsertRows(QModelIndex(), first, first + int(m_fresh.size()) - 1);
    m_keys.insert(m_keys.end(), m_fresh.begin(), m_fresh.end());
    endInsertRows();
}

bool LazySqlModel::readCursorValues(qint64 key)
{
    m_cursorValues.resize(m_loadOrder.size());
    if (m_loadOrder.isEmpty()) {
        return true;
    }
    QStringList fields;
    for (const LoadOrder& o : m_loadOrder) {
        fields << o.expression;
    }
    vdb::Statement st = m_db->prepare(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(fields.join(", "), m_table, m_keyColumn));
    st.bind(1, key);
    ++m_queries;
    if (!st.next()) {
        return false;
    }
    for (int i = 0; i < m_loadOrder.size(); ++i) {
        m_cursorValues[i] = st.value(i);
    }
    return true;
}

bool LazySqlModel::firstBlockWithValues() const
{
    // A larger first block would read the values of rows no first screen shows.
    return m_firstBlockRows <= kBlockRows && !m_columns.isEmpty();
}

void LazySqlModel::readFirstBlock()
{
    // The first screen's rows come with their keys, so the first paint runs no query of its own,
    // and a re-read of the same list (every activation of a page) prepares nothing.
    const QString& sql = m_loadFirstReadSql;
    if (!m_firstRead || m_firstReadSql != sql) {
        m_firstRead.reset();
        m_firstReadSql.clear();
        m_firstRead = std::make_unique<vdb::Statement>(m_db->prepare(sql));
        m_firstReadSql = sql;
    }
    vdb::Statement& st = *m_firstRead;
    std::vector<QVariant> binds = m_loadFilterValues;
    binds.push_back(qint64(m_firstBlockRows));
    st.bindAll(binds);
    ++m_queries;
    const int sortValues = int(m_loadOrder.size());
    const int columns = int(m_columns.size());
    m_cursorValues.resize(sortValues);
    const quint64 stamp = ++m_stamp;
    m_lastRow = nullptr;
    qint64 n = 0;
    while (st.next()) {
        ++n;
        const qint64 key = st.integer(0);
        m_keys.push_back(key);
        // In the row's place in the cache, when the read before held it too.
        CachedRow& row = m_cache[key];
        row.stamp = stamp;
        row.missing = false;
        row.values.resize(columns);
        QVariant* out = row.values.data();
        for (int c = 0; c < columns; ++c) {
            out[c] = st.value(1 + c);
        }
        if (n == m_firstBlockRows) {
            // Only a full block is continued, after its last row. A sort value is the value of
            // its column (a text's collation compares it, it does not change it).
            for (int i = 0; i < sortValues; ++i) {
                m_cursorValues[i] = out[m_loadOrder[i].valueColumn];
            }
            m_cursorKey = key;
            m_hasCursor = true;
        }
    }
    // A kept statement holds no lock between reads.
    st.reset();
    if (n < m_firstBlockRows) {
        m_complete = true;
    }
}

void LazySqlModel::dropRowsReadBefore(quint64 stamp)
{
    m_lastRow = nullptr;
    m_cache.removeIf(
        [stamp](const std::pair<const qint64&, CachedRow&>& row) { return row.second.stamp <= stamp; });
}

void LazySqlModel::fitKeys()
{
    // The keys grow by doubling while they are read, and a refetch reuses the room of the list
    // before it: once the last key is in, they keep about 8 bytes a row of this list.
    const size_t n = m_keys.size();
    if (m_keys.capacity() - n > n / 8 + 1024) {
        m_keys.shrink_to_fit();
    }
}

QString LazySqlModel::continuationCondition(std::vector<QVariant>& binds, int fromLevel) const
{
    // (v1, v2, ..., key) after the cursor in the ORDER BY's own terms: SQLite sorts NULL first
    // ascending and last descending, and the text keys compare without regard to case.
    QString condition = m_keyColumn + QStringLiteral(" > ?");
    std::vector<QVariant> tail{m_cursorKey};
    for (int i = int(m_loadOrder.size()) - 1; i >= fromLevel; --i) {
        const QString& e = m_loadOrder[i].expression;
        const QVariant& v = m_cursorValues[i];
        std::vector<QVariant> head;
        QString after, same;
        if (isNullValue(v)) {
            after = m_loadOrder[i].descending ? QStringLiteral("0") : e + QStringLiteral(" IS NOT NULL");
            same = e + QStringLiteral(" IS NULL");
        } else {
            after = m_loadOrder[i].descending ? QStringLiteral("(%1 < ? OR %1 IS NULL)").arg(e)
                                              : e + QStringLiteral(" > ?");
            same = e + QStringLiteral(" = ?");
            head = {v, v};
        }
        condition = QStringLiteral("(%1 OR (%2 AND %3))").arg(after, same, condition);
        head.insert(head.end(), tail.begin(), tail.end());
        tail = std::move(head);
    }
    binds.insert(binds.end(), tail.begin(), tail.end());
    return condition;
}

bool LazySqlModel::markSeen(qint64 key)
{
    // Keys are row IDs, dense from 1: a bit each costs an eighth of a byte per ID; a key far out
    // of that range goes to a set.
    constexpr qint64 kBitmapKeys = qint64(1) << 26;
    if (key >= 0 && key < kBitmapKeys) {
        const size_t word = size_t(key >> 6);
        if (word >= m_seenBits.size()) {
            m_seenBits.resize(std::max(word + 1, m_seenBits.size() * 2), 0);
        }
        const quint64 bit = quint64(1) << (key & 63);
        if (m_seenBits[word] & bit) {
            return false;
        }
        m_seenBits[word] |= bit;
        return true;
    }
    if (m_seenOther.contains(key)) {
        return false;
    }
    m_seenOther.insert(key);
    return true;
}

void LazySqlModel::stopLoading()
{
    cancelRestRead();
    m_loadTimer->stop();
    m_complete = true;
    m_chunked = false;
    m_restInOneRead = false;
    m_hasCursor = false;
    m_cursorValues.clear();
    m_seenBits = std::vector<quint64>();
    m_seenOther = QSet<qint64>();
    m_seenStarted = false;
}

void LazySqlModel::loadNextChunk()
{
    if (m_complete || !m_db || m_restRead) {
        return;  // a worker's keys come by themselves
    }
    if (m_readFailed) {
        stopLoading();  // already reported; the owner's refetch starts again
        return;
    }
    const quint64 generation = m_generation;
    ++m_loadChunks;
    QElapsedTimer took;
    took.start();
    if (!readMoreKeys(m_loadChunkRows)) {
        return;
    }
    if (generation != m_generation) {
        return;  // refetched from a slot of the inserted rows
    }
    // Every chunk costs the views a pass over the rows they hold: while a chunk takes less than
    // half the pause a user may feel between two events, the next one reads twice as many keys.
    if (!m_chunkFixed && took.elapsed() < kChunkPauseMs / 2 && m_loadChunkRows < kLargestChunk) {
        m_loadChunkRows = std::min<qint64>(m_loadChunkRows * 2, kLargestChunk);
    }
    if (!m_complete) {
        m_loadTimer->start();
    }
}

bool LazySqlModel::readMoreKeys(qint64 limit)
{
    m_loadTimer->stop();
    const quint64 generation = m_generation;
    if (m_restRead) {
        // What needs more keys now waits for the worker's read, already under way.
        if (takeRestRead() || generation != m_generation || m_complete) {
            return true;
        }
    }
    try {
        readKeys(limit, true);
    } catch (const vdb::DbError& e) {
        if (generation == m_generation) {
            // The rows read so far stay. One report for the fault, however many reads met it.
            stopLoading();
            reportReadError(e.jetNumber(), e.text());
        }
        return false;
    }
    if (generation == m_generation && m_complete) {
        stopLoading();
        fitKeys();
        Q_EMIT loadCompleted();
    }
    return true;
}

bool LazySqlModel::fetchAll()
{
    if (m_complete || !m_db) {
        return true;
    }
    if (m_readFailed) {
        stopLoading();
        return false;
    }
    return readMoreKeys(-1);
}

bool LazySqlModel::fetchRows(qint64 rows)
{
    while (qint64(m_keys.size()) < rows && !m_complete && m_db && !m_readFailed) {
        if (!readMoreKeys(std::max<qint64>(m_chunkRows, rows - qint64(m_keys.size())))) {
            return false;
        }
    }
    if (!m_complete && m_db && !m_readFailed) {
        m_loadTimer->start();
    }
    return !m_readFailed;
}

int LazySqlModel::loadRowOfKey(qint64 key)
{
    int row = rowOfKey(key);
    if (row < 0 && !m_complete && m_db && !m_readFailed && key != 0) {
        // A key the list does not hold (a row just deleted) is told by its own index look-up,
        // not by reading every remaining chunk of the list to its end.
        try {
            std::vector<QVariant> values{QVariant(key)};
            values.insert(values.end(), m_loadFilterValues.begin(), m_loadFilterValues.end());
            const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?%3")
                                    .arg(m_table, m_keyColumn,
                                        m_loadFilter.isEmpty()
                                            ? QString()
                                            : QStringLiteral(" AND (") + m_loadFilter + QStringLiteral(")"));
            ++m_queries;
            if (m_db->scalar(sql, values).toLongLong() == 0) {
                return -1;
            }
        } catch (const vdb::DbError& e) {
            reportReadError(e.jetNumber(), e.text());
            return -1;
        }
    }
    while (row < 0 && !m_complete && m_db && !m_readFailed) {
        const size_t from = m_keys.size();
        const quint64 generation = m_generation;
        if (!readMoreKeys(m_chunkRows)) {
            return -1;
        }
        if (generation != m_generation) {
            return rowOfKey(key);
        }
        const auto it = std::find(m_keys.begin() + qint64(from), m_keys.end(), key);
        if (it != m_keys.end()) {
            row = rowOfDataIndex(qint64(it - m_keys.begin()));
        }
    }
    if (!m_complete) {
        m_loadTimer->start();
    }
    return row;
}

void LazySqlModel::setFirstScreenRows(int rows)
{
    if (!m_chunkFixed && rows > 0) {
        m_firstBlockRows = rows;
    }
}

void LazySqlModel::setLoadBlockRows(int firstBlock, int chunk)
{
    m_firstBlockRows = std::max(0, firstBlock);
    m_chunkRows = std::max(1, chunk);
    m_chunkFixed = true;
}

qint64 LazySqlModel::totalDataRows() const
{
    if (m_complete || !m_db) {
        return qint64(m_keys.size());
    }
    if (m_totalCache < 0) {
        try {
            const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1%2")
                                    .arg(m_table,
                                        m_loadFilter.isEmpty() ? QString()
                                                               : QStringLiteral(" WHERE (") + m_loadFilter
                                                + QStringLiteral(")"));
            m_totalCache = m_db->scalar(sql, m_loadFilterValues).toLongLong();
            ++m_queries;
        } catch (const vdb::DbError& e) {
            reportReadError(e.jetNumber(), e.text());
            return qint64(m_keys.size());
        }
    }
    // Another user may have deleted rows since the count: never less than what is shown.
    return std::max(m_totalCache, qint64(m_keys.size()));
}

void LazySqlModel::buildGroups()
{
    m_groupList.clear();
    m_specials.clear();
    if (m_groups.isEmpty() || m_leaves.empty()) {
        return;
    }
    const int levels = m_groups.size();
    // Open groups per level: index into m_groupList, or -1.
    std::vector<int> open(levels, -1);
    QVector<QVariant> previous;
    qint64 dataIndex = 0;
    auto closeFrom = [&](int level) {
        for (int l = levels - 1; l >= level; --l) {
            if (open[l] >= 0) {
                if (m_totalsMode == 2) {
                    m_specials.push_back({dataIndex + qint64(m_specials.size()), GroupFooter, open[l]});
                }
                open[l] = -1;
            }
        }
    };
    for (const auto& [vals, count] : m_leaves) {
        int first = 0;
        if (!previous.isEmpty()) {
            first = levels;
            for (int l = 0; l < levels; ++l) {
                // NOCASE grouping: two leaves differ at the first level whose value differs
                // without regard to case (the SQL grouping made them separate only then).
                if (vals[l].toString().compare(previous[l].toString(), Qt::CaseInsensitive) != 0
                    || vals[l].isNull() != previous[l].isNull()) {
                    first = l;
                    break;
                }
            }
        }
        closeFrom(first);
        for (int l = first; l < levels; ++l) {
            Group g;
            g.level = l;
            g.value = vals[l];
            g.first = dataIndex;
            m_groupList.push_back(g);
            open[l] = int(m_groupList.size()) - 1;
            m_specials.push_back({dataIndex + qint64(m_specials.size()), GroupHeader, open[l]});
        }
        for (int l = 0; l < levels; ++l) {
            m_groupList[open[l]].count += count;
        }
        dataIndex += count;
        previous = vals;
    }
    closeFrom(0);
}

int LazySqlModel::specialIndexOfRow(int row) const
{
    auto it = std::lower_bound(m_specials.begin(), m_specials.end(), qint64(row),
        [](const Special& s, qint64 r) { return s.row < r; });
    if (it != m_specials.end() && it->row == row) {
        return int(it - m_specials.begin());
    }
    return -1;
}

LazySqlModel::RowKind LazySqlModel::rowKind(int row) const
{
    const int s = specialIndexOfRow(row);
    return s < 0 ? DataRow : m_specials[s].kind;
}

qint64 LazySqlModel::dataIndexOfRow(int row) const
{
    if (row < 0 || row >= rowCount()) {
        return -1;
    }
    auto it = std::lower_bound(m_specials.begin(), m_specials.end(), qint64(row),
        [](const Special& s, qint64 r) { return s.row < r; });
    if (it != m_specials.end() && it->row == row) {
        return -1;
    }
    return row - qint64(it - m_specials.begin());
}

int LazySqlModel::rowOfDataIndex(qint64 dataIndex) const
{
    if (dataIndex < 0 || dataIndex >= qint64(m_keys.size())) {
        return -1;
    }
    // Specials before data row i are those whose (row - their position) <= i.
    qint64 lo = 0, hi = qint64(m_specials.size());
    while (lo < hi) {
        const qint64 mid = (lo + hi) / 2;
        if (m_specials[mid].row - mid <= dataIndex) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return int(dataIndex + lo);
}

qint64 LazySqlModel::dataRowsBetween(int top, int bottom) const
{
    if (bottom < top) {
        return 0;
    }
    auto below = [](const Special& s, qint64 r) { return s.row < r; };
    const auto a = std::lower_bound(m_specials.begin(), m_specials.end(), qint64(top), below);
    const auto b = std::lower_bound(m_specials.begin(), m_specials.end(), qint64(bottom) + 1, below);
    return qint64(bottom - top + 1) - qint64(b - a);
}

qint64 LazySqlModel::keyAt(int row) const
{
    const qint64 i = dataIndexOfRow(row);
    return i < 0 ? 0 : m_keys[i];
}

int LazySqlModel::rowOfKey(qint64 key) const
{
    auto it = std::find(m_keys.begin(), m_keys.end(), key);
    return it == m_keys.end() ? -1 : rowOfDataIndex(qint64(it - m_keys.begin()));
}

int LazySqlModel::groupLevelOfRow(int row) const
{
    const int s = specialIndexOfRow(row);
    return s < 0 ? -1 : m_groupList[m_specials[s].group].level;
}

std::pair<qint64, qint64> LazySqlModel::groupRangeOfRow(int row) const
{
    const int s = specialIndexOfRow(row);
    if (s < 0) {
        return {-1, 0};
    }
    const Group& g = m_groupList[m_specials[s].group];
    return {g.first, g.count};
}

QString LazySqlModel::groupCaptionOfRow(int row) const
{
    const int s = specialIndexOfRow(row);
    if (s < 0) {
        return QString();
    }
    const Group& g = m_groupList[m_specials[s].group];
    const GridColumn* c = columnByIndex(m_groups[g.level].column);
    QString value = displayText(*c, g.value);
    if (isEmptyValue(g.value)) {
        value = c->emptyGroupCaption;
    }
    return c->caption.isEmpty() ? value : c->caption + QStringLiteral(": ") + value;
}

QString LazySqlModel::displayText(const GridColumn& column, const QVariant& value)
{
    if (isEmptyValue(value)) {
        return QString();
    }
    switch (column.kind) {
    case GridColumn::Kind::Date: {
        // The stored wall-clock time as it stands: shown without a time-zone look-up, which would
        // cost a file check of the system's zone for every painted cell.
        QDate date;
        QTime time;
        return storedDateFields(value, &date, &time)
            ? QLocale().toString(QDateTime(date, time, Qt::UTC), QLocale::ShortFormat)
            : value.toString();
    }
    case GridColumn::Kind::Check:
    case GridColumn::Kind::Icon:
        return value.toLongLong() != 0 ? QStringLiteral("1") : QStringLiteral("0");
    case GridColumn::Kind::Text:
        break;
    }
    return value.toString();
}

void LazySqlModel::reportReadError(int number, const QString& text) const
{
    m_readFailed = true;
    if (m_errorQueued) {
        return;
    }
    m_errorQueued = true;
    // Never from inside a paint: the owner may show a box and refetch.
    auto* self = const_cast<LazySqlModel*>(this);
    QTimer::singleShot(0, self, [self, number, text]() {
        self->m_errorQueued = false;
        Q_EMIT self->databaseError(number, text, true);
    });
}

void LazySqlModel::fetchBlock(qint64 dataIndex) const
{
    if (!m_db || m_readFailed) {
        return;
    }
    const qint64 from = (dataIndex / kBlockRows) * kBlockRows;
    const qint64 to = std::min<qint64>(from + kBlockRows, qint64(m_keys.size()));
    std::vector<qint64> wanted;
    for (qint64 i = from; i < to; ++i) {
        if (!m_cache.contains(m_keys[i])) {
            wanted.push_back(m_keys[i]);
        }
    }
    if (wanted.empty()) {
        return;
    }
    QStringList fields;
    fields << m_keyColumn;
    for (const GridColumn& c : m_columns) {
        fields << c.field;
    }
    QString marks = QStringLiteral("?");
    for (size_t i = 1; i < wanted.size(); ++i) {
        marks += QStringLiteral(",?");
    }
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 IN (%4)")
                      .arg(fields.join(", "), m_table, m_keyColumn, marks);
    if (!m_filter.isEmpty()) {
        // The unary plus keeps the filter from choosing an index: the rows are found by their
        // keys, whatever the size of the filtered set (an index on the filter column would walk
        // the whole list for every block).
        sql += QStringLiteral(" AND +(") + m_filter + QStringLiteral(")");
    }
    try {
        // A full block's text is the same from block to block: its statement is kept.
        vdb::KeptStatement kept(*m_db, sql);
        vdb::Statement& st = *kept;
        int pos = 1;
        for (qint64 k : wanted) {
            st.bind(pos++, k);
        }
        for (const QVariant& v : m_filterValues) {
            st.bind(pos++, v);
        }
        ++m_queries;
        const quint64 stamp = ++m_stamp;
        m_lastRow = nullptr;
        const int columns = int(m_columns.size());
        while (st.next()) {
            CachedRow row;
            row.stamp = stamp;
            row.values.resize(columns);
            QVariant* out = row.values.data();
            for (int c = 0; c < columns; ++c) {
                out[c] = st.value(c + 1);
            }
            m_cache.emplace(st.integer(0), std::move(row));
        }
        for (qint64 k : wanted) {
            if (!m_cache.contains(k)) {
                // Deleted, or moved to another list, by another user since the refetch.
                CachedRow gone;
                gone.missing = true;
                gone.stamp = stamp;
                gone.values.resize(m_columns.size());
                m_cache.insert(k, gone);
                if (!m_missingReported) {
                    m_missingReported = true;
                    auto* self = const_cast<LazySqlModel*>(this);
                    const quint64 generation = m_generation;
                    QTimer::singleShot(0, self, [self, generation]() {
                        if (self->m_generation == generation) {
                            Q_EMIT self->rowsMissing();
                        }
                    });
                }
            }
        }
    } catch (const vdb::DbError& e) {
        reportReadError(e.jetNumber(), e.text());
        return;
    }
    trimCache();
}

void LazySqlModel::trimCache() const
{
    if (m_cache.size() <= m_cacheCapacity) {
        return;
    }
    // Drop the older half: the rows a view painted last stay.
    m_lastRow = nullptr;
    std::vector<quint64> stamps;
    stamps.reserve(m_cache.size());
    for (auto it = m_cache.cbegin(); it != m_cache.cend(); ++it) {
        stamps.push_back(it->stamp);
    }
    auto mid = stamps.begin() + (stamps.size() - size_t(m_cacheCapacity / 2));
    std::nth_element(stamps.begin(), mid, stamps.end());
    const quint64 limit = *mid;
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (it->stamp < limit) {
            it = m_cache.erase(it);
        } else {
            ++it;
        }
    }
}

const LazySqlModel::CachedRow* LazySqlModel::rowData(qint64 dataIndex) const
{
    if (dataIndex < 0 || dataIndex >= qint64(m_keys.size())) {
        return nullptr;
    }
    const qint64 key = m_keys[dataIndex];
    // A view asks for the cells of one row one after the other: the row found last is kept
    // (until the cache changes), so they cost one look-up together.
    if (m_lastRow && m_lastKey == key) {
        m_lastRow->stamp = ++m_stamp;
        return m_lastRow;
    }
    auto it = m_cache.find(key);
    if (it == m_cache.end()) {
        fetchBlock(dataIndex);
        it = m_cache.find(key);
        if (it == m_cache.end()) {
            return nullptr;
        }
    }
    it->stamp = ++m_stamp;
    m_lastKey = key;
    m_lastRow = &*it;
    return m_lastRow;
}

QVariant LazySqlModel::value(qint64 dataIndex, int designIndex) const
{
    const int c = modelColumnOf(designIndex);
    const CachedRow* r = rowData(dataIndex);
    if (!r || c < 0) {
        return QVariant();
    }
    return r->values.value(c);
}

bool LazySqlModel::isMissing(qint64 dataIndex) const
{
    const CachedRow* r = rowData(dataIndex);
    return r && r->missing;
}

QModelIndex LazySqlModel::index(int row, int column, const QModelIndex& parent) const
{
    // The table model's own answer, without its two virtual calls: every painted cell asks.
    if (parent.isValid() || row < 0 || column < 0 || qint64(row) >= qint64(m_keys.size() + m_specials.size())
        || column >= m_columns.size()) {
        return QModelIndex();
    }
    return createIndex(row, column);
}

int LazySqlModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    return int(m_keys.size() + m_specials.size());
}

int LazySqlModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant LazySqlModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= m_columns.size()) {
        return QVariant();
    }
    const int row = index.row();
    if (role == RawValueRole && m_specials.empty()) {
        // Without groups every row is a data row: the stored value straight from its row.
        const CachedRow* r = rowData(row);
        return r && index.column() < r->values.size() ? r->values.at(index.column()) : QVariant();
    }
    const int s = specialIndexOfRow(row);
    if (s >= 0) {
        const Special& sp = m_specials[s];
        const Group& g = m_groupList[sp.group];
        switch (role) {
        case RowKindRole:
            return int(sp.kind);
        case GroupLevelRole:
            return g.level;
        case GroupTextRole:
            return sp.kind == GroupHeader ? groupCaptionOfRow(row) : QString();
        case Qt::DisplayRole:
            if (sp.kind == GroupFooter && m_columns[index.column()].countInFooter) {
                return QString::number(g.count);
            }
            return QVariant();
        default:
            return QVariant();
        }
    }
    const qint64 di = row
        - qint64(std::lower_bound(m_specials.begin(), m_specials.end(), qint64(row),
                     [](const Special& sp, qint64 r) { return sp.row < r; })
            - m_specials.begin());
    if (role == RowKindRole) {
        return int(DataRow);
    }
    if (role == KeyRole) {
        return m_keys[di];
    }
    const GridColumn& col = m_columns[index.column()];
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::CheckStateRole && role != RawValueRole
        && role != Qt::DecorationRole && role != Qt::ForegroundRole && role != Qt::ToolTipRole) {
        return QVariant();
    }
    const CachedRow* r = rowData(di);
    if (!r) {
        return QVariant();
    }
    const int column = index.column();
    if (role == RawValueRole) {
        // The stored value itself: no hook changes it.
        return column < r->values.size() ? r->values.at(column) : QVariant();
    }
    static const QVariant kNoValue;
    const QVariant& v = column < r->values.size() ? r->values.at(column) : kNoValue;
    if (m_rowRoleHook && !r->missing) {
        const QVariant hooked = m_rowRoleHook(r->values, col.index, role);
        if (hooked.isValid()) {
            return hooked;
        }
    }
    switch (role) {
    case RawValueRole:
        return v;
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (col.kind == GridColumn::Kind::Check || col.kind == GridColumn::Kind::Icon) {
            return QVariant();
        }
        return displayText(col, v);
    case Qt::EditRole:
        if (col.kind == GridColumn::Kind::Date) {
            const QDateTime d = parseStoredDate(v);
            return d.isValid() ? QVariant(d) : QVariant();
        }
        return v.isNull() ? QVariant(QString()) : v;
    case Qt::CheckStateRole:
        if (col.kind == GridColumn::Kind::Check && !r->missing) {
            return v.toLongLong() != 0 ? Qt::Checked : Qt::Unchecked;
        }
        return QVariant();
    case Qt::ForegroundRole:
        if (r->missing) {
            return QBrush(QColor(128, 128, 128));
        }
        return QVariant();
    default:
        return QVariant();
    }
}

bool LazySqlModel::writeValue(qint64 key, int designIndex, const QVariant& value)
{
    const GridColumn* col = columnByIndex(designIndex);
    if (!m_db || !col) {
        return false;
    }
    if (m_restRead) {
        // The write's commit would wait for the worker's read lock: the rest is taken first.
        fetchAll();
    }
    try {
        m_db->execOneRow(
            QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?").arg(m_table, col->field, m_keyColumn),
            {value, key});
        ++m_queries;
    } catch (const vdb::DbError& e) {
        Q_EMIT databaseError(e.jetNumber(), e.text(), false);
        return false;
    }
    auto it = m_cache.find(key);
    if (it != m_cache.end()) {
        it->values[modelColumnOf(designIndex)] = value;
    }
    const int row = rowOfKey(key);
    if (row >= 0) {
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
    return true;
}

void LazySqlModel::invalidateKey(qint64 key)
{
    m_cache.remove(key);
    m_lastRow = nullptr;
    const int row = rowOfKey(key);
    if (row >= 0) {
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
}

bool LazySqlModel::setData(const QModelIndex& idx, const QVariant& value, int role)
{
    if (!idx.isValid() || rowKind(idx.row()) != DataRow) {
        return false;
    }
    const GridColumn& col = m_columns[idx.column()];
    if (!col.editable || col.kind == GridColumn::Kind::Icon) {
        return false;  // icon columns change through the program's commands only
    }
    const qint64 di = dataIndexOfRow(idx.row());
    const CachedRow* r = rowData(di);
    const QVariant old = r ? r->values.value(idx.column()) : QVariant();
    QVariant v;
    if (role == Qt::CheckStateRole && col.kind == GridColumn::Kind::Check) {
        v = (value.toInt() == Qt::Checked) ? 1 : 0;
    } else if (role == Qt::EditRole) {
        if (col.kind == GridColumn::Kind::Date) {
            const QDateTime d = value.toDateTime();
            v = d.isValid() ? QVariant(d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) : QVariant();
            if (value.typeId() == QMetaType::QString && !value.toString().isEmpty() && !d.isValid()) {
                v = value;  // a text the hook will judge
            }
        } else {
            v = value;
        }
    } else {
        return false;
    }
    const qint64 key = m_keys[di];
    if (r && !r->missing && v == old && v.isNull() == old.isNull()) {
        return true;  // an editor closed without a change: nothing to write
    }
    if (m_cellUpdateHook && !m_cellUpdateHook(key, col.index, v, old)) {
        return false;
    }
    return writeValue(key, col.index, v);
}

QVariant LazySqlModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size()) {
        return QVariant();
    }
    // The tooltip shows the whole caption, also where the column is too narrow for it (an
    // auto-resized grid shares its width among more columns than their captions need).
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return m_columns[section].caption;
    }
    return QVariant();
}

bool LazySqlModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size()
        || (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return false;
    }
    m_columns[section].caption = value.toString();
    Q_EMIT headerDataChanged(Qt::Horizontal, section, section);
    return true;
}

Qt::ItemFlags LazySqlModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (rowKind(index.row()) != DataRow) {
        return f;
    }
    const GridColumn& col = m_columns[index.column()];
    if (!col.editable) {
        return f;
    }
    if (col.kind == GridColumn::Kind::Check) {
        f |= Qt::ItemIsUserCheckable;
    } else if (col.kind != GridColumn::Kind::Icon || col.customEdit) {
        f |= Qt::ItemIsEditable;
    }
    return f;
}

void LazySqlModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= m_columns.size()) {
        return;
    }
    m_sortKeys = {GridSortKey{m_columns[column].index, order}};
    refetch();
}
