#include "LazySqlModel.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QTimer>

#include <algorithm>

#include "Database.h"

namespace {

// Rows read together when a view first asks for one of them: one query per block.
constexpr qint64 kBlockRows = 64;

QDateTime parseStoredDate(const QVariant& v)
{
    if (v.typeId() == QMetaType::QDateTime) {
        return v.toDateTime();
    }
    const QString s = v.toString().trimmed();
    QDateTime d = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!d.isValid()) {
        d = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    if (!d.isValid()) {
        d = QDateTime(QDate::fromString(s, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    }
    return d;
}

bool isEmptyValue(const QVariant& v)
{
    return !v.isValid() || v.isNull() || v.toString().isEmpty();
}

}  // namespace

LazySqlModel::LazySqlModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

LazySqlModel::~LazySqlModel() = default;

void LazySqlModel::setDatabase(vdb::Database* db)
{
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

bool LazySqlModel::refetch()
{
    beginResetModel();
    m_keys.clear();
    m_leaves.clear();
    m_groupList.clear();
    m_specials.clear();
    m_cache.clear();
    m_readFailed = false;
    bool ok = true;
    int errNumber = 0;
    QString errText;
    if (m_db && !m_table.isEmpty()) {
        try {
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
            if (!m_groups.isEmpty() && !m_db->inTransaction()) {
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
            if (!m_groups.isEmpty()) {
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
            }
            if (tx) {
                tx->commit();
            }
            buildGroups();
        } catch (const vdb::DbError& e) {
            m_keys.clear();
            m_leaves.clear();
            m_groupList.clear();
            m_specials.clear();
            ok = false;
            errNumber = e.jetNumber();
            errText = e.text();
        }
    }
    endResetModel();
    Q_EMIT layoutRefetched();
    if (!ok) {
        Q_EMIT databaseError(errNumber, errText, true);
    }
    return ok;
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
        const QDateTime d = parseStoredDate(value);
        return d.isValid() ? QLocale().toString(d, QLocale::ShortFormat) : value.toString();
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
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 IN (%4)").arg(fields.join(", "), m_table, m_keyColumn, marks);
    if (!m_filter.isEmpty()) {
        // The unary plus keeps the filter from choosing an index: the rows are found by their
        // keys, whatever the size of the filtered set (an index on the filter column would walk
        // the whole list for every block).
        sql += QStringLiteral(" AND +(") + m_filter + QStringLiteral(")");
    }
    try {
        vdb::Statement st = m_db->prepare(sql);
        int pos = 1;
        for (qint64 k : wanted) {
            st.bind(pos++, k);
        }
        for (const QVariant& v : m_filterValues) {
            st.bind(pos++, v);
        }
        ++m_queries;
        const quint64 stamp = ++m_stamp;
        while (st.next()) {
            CachedRow row;
            row.stamp = stamp;
            row.values.reserve(m_columns.size());
            for (int c = 0; c < m_columns.size(); ++c) {
                row.values << st.value(c + 1);
            }
            m_cache.insert(st.integer(0), row);
        }
        for (qint64 k : wanted) {
            if (!m_cache.contains(k)) {
                // Deleted, or moved to another list, by another user since the refetch.
                CachedRow gone;
                gone.missing = true;
                gone.stamp = stamp;
                gone.values.resize(m_columns.size());
                m_cache.insert(k, gone);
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
    auto it = m_cache.find(m_keys[dataIndex]);
    if (it == m_cache.end()) {
        fetchBlock(dataIndex);
        it = m_cache.find(m_keys[dataIndex]);
        if (it == m_cache.end()) {
            return nullptr;
        }
    }
    it->stamp = ++m_stamp;
    return &*it;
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
    const qint64 di = row - qint64(std::lower_bound(m_specials.begin(), m_specials.end(), qint64(row),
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
    const QVariant v = r->values.value(index.column());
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
    try {
        m_db->execOneRow(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?").arg(m_table, col->field, m_keyColumn),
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
    if (role == Qt::DisplayRole) {
        return m_columns[section].caption;
    }
    return QVariant();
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
