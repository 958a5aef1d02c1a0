/*
 * Presents one mailing's recipients as a table, accepted addresses first, without holding the
 * whole list in memory. refetch counts the first rows, then loadStep or fetchAll extends the count
 * through countMore, which also notes the last address of each full run of kMarkRows rows. For a
 * cell, groupOfRow turns the row into a group and an index, and block reads the addresses there,
 * starting from the mark before, into a bounded cache. Set the database and the mailing before
 * calling refetch.
 */
#include "RecipientsModel.h"

#include <QBrush>
#include <QColor>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

#include "Database.h"
#include "HistoryStore.h"

namespace {

// The time one step of the count may take from the event loop before the input gets its turn.
constexpr qint64 kStepBudgetMs = 8;

// The group sits above bit 40: block 5 of group 0 has key 5 and block 5 of group 1 has key
// 1099511627781, so the groups share one cache without clashing.
qint64 cacheKey(int group, qint64 blockIndex)
{
    return (qint64(group) << 40) + blockIndex;
}

}  // namespace

RecipientsModel::RecipientsModel(QObject* parent)
    : QAbstractTableModel(parent)
    , m_loadTimer(new QTimer(this))
{
    // Group order is display order; sent() and the text colours rely on group 0 holding the
    // accepted rows.
    m_groups[0].sent = 1;
    m_groups[1].sent = 0;
    m_loadTimer->setSingleShot(true);
    m_loadTimer->setInterval(0);
    connect(m_loadTimer, &QTimer::timeout, this, &RecipientsModel::loadStep);
}

RecipientsModel::~RecipientsModel() = default;

void RecipientsModel::setDatabase(vdb::Database* db)
{
    m_db = db;
}

void RecipientsModel::setMailing(qint64 mailingId)
{
    // Call refetch afterwards: until then the counts, marks and cached blocks describe the
    // previous mailing, while new block reads already use this id.
    m_mailing = mailingId;
}

void RecipientsModel::setEmailCaption(const QString& caption)
{
    m_caption = caption;
    Q_EMIT headerDataChanged(Qt::Horizontal, EmailColumn, EmailColumn);
}

void RecipientsModel::setCacheBlocks(int blocks)
{
    // At least 4, so that dropping half of a full cache still keeps some recently used blocks.
    m_cacheBlocks = std::max(4, blocks);
}

bool RecipientsModel::refetch()
{
    // A step still due from the previous load must not run on the new state.
    m_loadTimer->stop();
    beginResetModel();
    for (Group& g : m_groups) {
        g.rows = 0;
        g.complete = false;
        g.last.clear();
        g.marks.clear();
        g.marks.shrink_to_fit();
    }
    m_cache.clear();
    m_readFailed = false;
    m_loading = 0;
    m_complete = false;
    bool ok = true;
    if (!m_db) {
        // Without a database the model is a finished, empty list, and loadCompleted is still sent.
        m_groups[0].complete = m_groups[1].complete = true;
        m_loading = 2;
        m_complete = true;
    } else {
        ok = countMore(m_firstRows, false);
        if (!ok) {
            for (Group& g : m_groups) {
                // A failed first read leaves an empty model rather than a partial one, marked
                // complete so that no further step is started.
                g.rows = 0;
                g.marks.clear();
            }
            m_loading = 2;
            m_complete = true;
        }
    }
    endResetModel();
    if (!ok) {
        return false;
    }
    if (m_complete) {
        Q_EMIT loadCompleted();
    } else {
        m_loadTimer->start();
    }
    return true;
}

// limit is the number of further rows wanted, counted across both groups. With announce each batch
// is inserted for the attached views; without it the caller must be inside a model reset. After a
// read error it returns false and keeps the rows of earlier batches.
bool RecipientsModel::countMore(qint64 limit, bool announce)
{
    // Reads the addresses after the last one counted in the group that is loading, at most up to
    // the next mark, so that every mark falls on a multiple of kMarkRows.
    while (limit > 0 && m_loading < 2) {
        Group& g = m_groups[size_t(m_loading)];
        // If kMarkRows were 1000, a group with 300 rows counted would be asked for at most 700
        // more, so the batch ends on the mark.
        const qint64 toMark = kMarkRows - g.rows % kMarkRows;
        const qint64 want = std::min(limit, toMark);
        qint64 n = 0;
        QString last;
        // The first rows of the accepted group are the first screen: they go to the cache as they
        // are read, so the first paint needs no query of its own.
        const bool firstBlock = m_loading == 0 && g.rows == 0 && want >= kBlockRows;
        Block first;
        try {
            vdb::Statement st = m_db->prepare(HistoryStore::recipientsPageSql(g.rows > 0));
            int pos = 1;
            st.bind(pos++, m_mailing);
            st.bind(pos++, g.sent);
            if (g.rows > 0) {
                st.bind(pos++, g.last);
            }
            st.bind(pos++, want);
            st.bind(pos++, qint64(0));
            ++m_queries;
            while (st.next()) {
                last = st.text(0);
                if (firstBlock && n < kBlockRows) {
                    first.emails << last;
                }
                ++n;
            }
        } catch (const vdb::DbError& e) {
            if (announce) {
                reportReadError(e.jetNumber(), e.text());
            } else {
                Q_EMIT databaseError(e.jetNumber(), e.text());
            }
            return false;
        }
        if (firstBlock && (n >= kBlockRows || n < want)) {
            first.stamp = ++m_stamp;
            m_cache.insert(cacheKey(0, 0), first);
        }
        if (n > 0) {
            // New rows go at the end: group 1 is counted only once group 0 is complete, so no
            // insertion shifts earlier rows.
            const int at = rowCount();
            if (announce) {
                beginInsertRows(QModelIndex(), at, at + int(n) - 1);
            }
            g.rows += n;
            g.last = last;
            if (g.rows % kMarkRows == 0) {
                g.marks.push_back(last);
            }
            if (announce) {
                endInsertRows();
            }
        }
        limit -= n;
        // A short batch means the group has ended. If the last rows exactly fill a batch, one more
        // read that returns nothing is needed to find that out.
        if (n < want) {
            g.complete = true;
            ++m_loading;
        } else if (limit <= 0) {
            break;
        }
    }
    m_complete = m_loading >= 2;
    return true;
}

void RecipientsModel::loadStep()
{
    QElapsedTimer clock;
    clock.start();
    while (!m_complete && clock.elapsed() < kStepBudgetMs) {
        if (!countMore(kMarkRows, true)) {
            // After an error the rows counted so far stay, loading ends and loadCompleted is not
            // sent.
            m_loading = 2;
            m_complete = true;
            return;
        }
    }
    if (m_complete) {
        Q_EMIT loadCompleted();
    } else {
        m_loadTimer->start();
    }
}

bool RecipientsModel::fetchAll()
{
    m_loadTimer->stop();
    while (!m_complete) {
        if (!countMore(kMarkRows, true)) {
            m_loading = 2;
            m_complete = true;
            return false;
        }
    }
    Q_EMIT loadCompleted();
    return true;
}

// With 3 accepted rows and 2 others, row 4 gives group 1 and index 1. A row out of range gives -1
// and leaves indexInGroup untouched.
int RecipientsModel::groupOfRow(int row, qint64* indexInGroup) const
{
    if (row < 0 || row >= rowCount()) {
        return -1;
    }
    if (row < m_groups[0].rows) {
        *indexInGroup = row;
        return 0;
    }
    *indexInGroup = row - m_groups[0].rows;
    return 1;
}

// The returned pointer leads into the cache, so use it before the next call, which may evict that
// block. It is null without a database or after a failed read.
const RecipientsModel::Block* RecipientsModel::block(int group, qint64 blockIndex) const
{
    auto it = m_cache.find(cacheKey(group, blockIndex));
    if (it != m_cache.end()) {
        it->stamp = ++m_stamp;
        return &*it;
    }
    // After a failure, uncached blocks are not queried again until refetch; otherwise each repaint
    // would repeat the failing query.
    if (!m_db || m_readFailed) {
        return nullptr;
    }
    const Group& g = m_groups[size_t(group)];
    const qint64 firstRow = blockIndex * kBlockRows;
    // If kMarkRows were 1000 and kBlockRows 100, block 25 would start at row 2500: reading resumes
    // after marks[1], the address of row 1999, and skips 500 rows.
    const qint64 mark = firstRow / kMarkRows;  // rows from the mark before
    Block b;
    try {
        vdb::Statement st = m_db->prepare(HistoryStore::recipientsPageSql(mark > 0));
        int pos = 1;
        st.bind(pos++, m_mailing);
        st.bind(pos++, g.sent);
        if (mark > 0) {
            st.bind(pos++, g.marks[size_t(mark - 1)]);
        }
        st.bind(pos++, kBlockRows);
        st.bind(pos++, firstRow - mark * kMarkRows);
        ++m_queries;
        while (st.next()) {
            b.emails << st.text(0);
        }
    } catch (const vdb::DbError& e) {
        reportReadError(e.jetNumber(), e.text());
        return nullptr;
    }
    if (m_cache.size() >= m_cacheBlocks) {
        // Drop the older half: the blocks painted last stay.
        std::vector<quint64> stamps;
        stamps.reserve(size_t(m_cache.size()));
        for (auto c = m_cache.cbegin(); c != m_cache.cend(); ++c) {
            stamps.push_back(c->stamp);
        }
        auto mid = stamps.begin() + qsizetype(stamps.size() / 2);
        // With 8 blocks stamped 1 to 8, the element at position 4 is stamp 5, so the blocks
        // stamped 1 to 4 are dropped.
        std::nth_element(stamps.begin(), mid, stamps.end());
        const quint64 limit = *mid;
        for (auto c = m_cache.begin(); c != m_cache.end();) {
            c = c->stamp < limit ? m_cache.erase(c) : std::next(c);
        }
    }
    b.stamp = ++m_stamp;
    return &*m_cache.insert(cacheKey(group, blockIndex), b);
}

void RecipientsModel::reportReadError(int number, const QString& text) const
{
    m_readFailed = true;
    if (m_errorQueued) {
        return;
    }
    m_errorQueued = true;
    auto* self = const_cast<RecipientsModel*>(this);
    // Sent from the event loop because the error can arise while a view is painting. Errors raised
    // before it fires are folded into this one signal, and with self as context nothing is sent
    // once the model is destroyed.
    QTimer::singleShot(0, self, [self, number, text]() {
        self->m_errorQueued = false;
        Q_EMIT self->databaseError(number, text);
    });
}

QString RecipientsModel::email(int row) const
{
    qint64 i = 0;
    const int g = groupOfRow(row, &i);
    if (g < 0) {
        return QString();
    }
    const Block* b = block(g, i / kBlockRows);
    return b ? b->emails.value(int(i % kBlockRows)) : QString();
}

// Finds the newest non-empty reason for a row of group 1, with up to two queries per call: one for
// an uncached address, one for the reason.
QString RecipientsModel::reason(int row) const
{
    qint64 i = 0;
    if (groupOfRow(row, &i) != 1 || !m_db) {
        return QString();
    }
    const QString address = email(row);
    try {
        return m_db
            ->scalar(QStringLiteral(
                         "SELECT reason FROM history_addresses WHERE IDmailing = ? AND email = ? AND sent = 0"
                         " AND reason IS NOT NULL AND reason <> '' ORDER BY ID DESC LIMIT 1"),
                {m_mailing, address})
            .toString();
    } catch (const vdb::DbError&) {
        // A history of an older release has no reasons yet.
        return QString();
    }
}

bool RecipientsModel::sent(int row) const
{
    qint64 i = 0;
    return groupOfRow(row, &i) == 0;
}

int RecipientsModel::cachedRows() const
{
    int n = 0;
    for (const Block& b : m_cache) {
        n += int(b.emails.size());
    }
    return n;
}

int RecipientsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_groups[0].rows + m_groups[1].rows);
}

int RecipientsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant RecipientsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return QVariant();
    }
    qint64 i = 0;
    const int g = groupOfRow(index.row(), &i);
    if (g < 0) {
        return QVariant();
    }
    switch (role) {
    case Qt::ToolTipRole:
        if (index.column() == EmailColumn && g == 1) {
            // A recipient refused for good shows the server's answer.
            const QString address = email(index.row());
            const QString why = reason(index.row());
            return why.isEmpty() ? address : address + QStringLiteral(": ") + why;
        }
        // The sent column and the accepted rows have no reason to show, so their tooltip is the
        // display value.
        [[fallthrough]];
    case Qt::DisplayRole:
        if (index.column() == SentColumn) {
            return g == 0 ? 1 : 0;
        }
        return email(index.row());
    case Qt::ForegroundRole:
        // Accepted in green, the others in red; only the text colour changes.
        return QBrush(g == 0 ? QColor(0, 128, 0) : QColor(255, 0, 0));
    default:
        return QVariant();
    }
}

QVariant RecipientsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QVariant();
    }
    return section == EmailColumn ? QVariant(m_caption) : QVariant(QStringLiteral("sent"));
}

Qt::ItemFlags RecipientsModel::flags(const QModelIndex& index) const
{
    // Read-only rows that can be selected; the cells take no focus of their own.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
