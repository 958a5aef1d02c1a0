#pragma once

// The rows of one table, filtered, sorted and grouped in SQL, for a grouping grid.
//
// A refetch reads only the ordered keys of the rows (and, when grouped, one count per group); the
// values of a row are read in blocks, when a view first asks for them, into a row cache keyed by
// the row's key and bounded in size. A painted cell never runs a query of its own.
//
// Without groups, a refetch reads only the first block of keys (by an ORDER BY ... LIMIT) and the
// rest follows from the event loop, appended as inserted rows: a view paints its first screen
// without waiting for the whole list. When an index gives the order, the rest comes in chunks;
// otherwise every statement sorts the whole list, and the rest comes in one read, a single
// statement for every row after the first block. Each chunk continues after the sort values and
// key of the last row read (an index range scan, never an OFFSET), so a row another user inserts,
// deletes or moves between chunks never shows twice: one moved behind the point already read is
// skipped as already seen, one moved before it appears at the next refetch. Until the load is
// complete, rowCount() and keys() hold the rows read so far; fetchAll() completes it at once (select
// all, printing, finding a key) and totalDataRows() counts the whole list. With groups every key
// is read at once (the group counts describe the whole list).
//
// Display rows: with groups, every group has a header row before its rows and, while the totals
// mode is 2, a footer row after them with its row count. Rows of the table are "data rows"; the
// others carry RowKindRole GroupHeader / GroupFooter.

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "GridColumn.h"

class QTimer;

namespace vdb {
class Database;
class Statement;
}  // namespace vdb

class LazySqlModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum RowKind { DataRow = 0, GroupHeader = 1, GroupFooter = 2 };
    enum Roles {
        RowKindRole = Qt::UserRole + 1,
        KeyRole,  // qint64 key of a data row
        GroupLevelRole,  // 0-based level of a header/footer row
        GroupTextRole,  // the caption of a header row ("Column: value")
        RawValueRole,  // the stored value of a cell
    };

    // Asked before a cell's new value is written: may change `value`; false cancels the change.
    using CellUpdateHook =
        std::function<bool(qint64 key, int column, QVariant& value, const QVariant& oldValue)>;
    // Extra roles of a data row's cell (decoration, foreground, ...); an invalid QVariant leaves
    // the model's own answer. `values` are the row's values by model column.
    using RowRoleHook = std::function<QVariant(const QVector<QVariant>& values, int column, int role)>;

    explicit LazySqlModel(QObject* parent = nullptr);
    ~LazySqlModel() override;

    // The connection is not owned and must outlive the model's use of it.
    void setDatabase(vdb::Database* db);
    vdb::Database* database() const { return m_db; }
    // The table and its key column; identifiers come from the program, never from input.
    void setTable(const QString& table, const QString& keyColumn);
    // A condition for every row, with `?` placeholders for `values` (empty: every row).
    void setFilter(const QString& sqlCondition, const std::vector<QVariant>& values);
    QString filter() const { return m_filter; }
    std::vector<QVariant> filterValues() const { return m_filterValues; }

    void setColumns(const QVector<GridColumn>& columns);
    const QVector<GridColumn>& columns() const { return m_columns; }
    GridColumn& column(int designIndex);
    const GridColumn* columnByIndex(int designIndex) const;
    int modelColumnOf(int designIndex) const;  // -1 when unknown

    void setSortKeys(const QVector<GridSortKey>& keys);
    QVector<GridSortKey> sortKeys() const { return m_sortKeys; }
    void setGroups(const QVector<GridSortKey>& groups);
    QVector<GridSortKey> groups() const { return m_groups; }
    // 2: a footer with the row count under each group; 0: none.
    void setTotalsMode(int mode);
    int totalsMode() const { return m_totalsMode; }

    void setCellUpdateHook(CellUpdateHook hook) { m_cellUpdateHook = std::move(hook); }
    void setRowRoleHook(RowRoleHook hook) { m_rowRoleHook = std::move(hook); }
    void setCacheCapacity(int rows);
    int cacheCapacity() const { return m_cacheCapacity; }
    int cachedRows() const { return int(m_cache.size()); }
    // Queries run since the last resetQueryCount() (tests and benchmarks).
    qint64 queryCount() const { return m_queries; }
    void resetQueryCount() { m_queries = 0; }

    // Re-reads the keys (and groups) from the database; the cache is emptied and a load still
    // running is dropped. False when the database failed: the model is then empty and
    // databaseError was emitted.
    bool refetch();
    // True when every key of the last refetch has been read.
    bool isComplete() const { return m_complete; }
    // Reads the keys not read yet, now. False when the database failed (reported through
    // databaseError; the rows read so far stay).
    bool fetchAll();
    // Reads keys now until at least `rows` data rows are read or the load is complete (a printed
    // page needs its own rows, not the whole list). False when the database failed.
    bool fetchRows(qint64 rows);
    // Keys read by the first query of a refetch, and by each later chunk (tests and benchmarks);
    // without it the chunks of a load grow from 32768 keys while each takes little time.
    void setLoadBlockRows(int firstBlock, int chunk);
    // The rows a view shows at once: the first read of a later refetch brings those keys with
    // their values, and the rest follows from the event loop. Blocks fixed by setLoadBlockRows
    // stay as they were set.
    void setFirstScreenRows(int rows);
    // Chunk queries run from the event loop since the last refetch.
    int loadChunks() const { return m_loadChunks; }
    // True while the load is not complete and its rest needs a sort of the whole list: reading any
    // more of it now reads all of it (a view that waits for the rest keeps the first paint).
    bool restInOneRead() const { return !m_complete && m_restInOneRead; }
    // True while the rest of such a load is read by a worker thread on a connection of its own;
    // the event loop keeps turning, and the keys come when it is done.
    bool restReadRunning() const { return bool(m_restRead); }
    // Counts the refetches: a step waiting for a load knows whether it is still the same one.
    quint64 refetchCount() const { return m_generation; }

    // Data rows read so far (the table rows shown), whatever the grouping.
    qint64 dataRowCount() const { return qint64(m_keys.size()); }
    // Every data row of the list, also those not read yet (one COUNT while the load runs).
    qint64 totalDataRows() const;
    const std::vector<qint64>& keys() const { return m_keys; }
    RowKind rowKind(int row) const;
    // Index into keys() of a display row, -1 for a header or footer.
    qint64 dataIndexOfRow(int row) const;
    int rowOfDataIndex(qint64 dataIndex) const;
    // Data rows among the display rows top..bottom.
    qint64 dataRowsBetween(int top, int bottom) const;
    qint64 keyAt(int row) const;  // 0 for a header or footer
    int rowOfKey(qint64 key) const;  // -1 when not shown (or not read yet)
    // As rowOfKey(), reading further chunks now until the key is read or the load is complete.
    int loadRowOfKey(qint64 key);
    // Header/footer rows: group level and the data rows of the group.
    int groupLevelOfRow(int row) const;
    std::pair<qint64, qint64> groupRangeOfRow(int row) const;  // first data index, count
    QString groupCaptionOfRow(int row) const;

    // The stored value of a data row's column (reads the row's block when needed).
    QVariant value(qint64 dataIndex, int designIndex) const;
    // True when the row could not be found any more (deleted or moved by another user).
    bool isMissing(qint64 dataIndex) const;
    // Text shown for a value of a column (dates in the locale's short format).
    static QString displayText(const GridColumn& column, const QVariant& value);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // A column's caption (the language pass of a window sets the captions it was made with).
    bool setHeaderData(
        int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Writes one column of a row directly (the same path as an edit, without the hook).
    bool writeValue(qint64 key, int designIndex, const QVariant& value);
    // Forgets the cached values of one row, so the next paint reads it again.
    void invalidateKey(qint64 key);

Q_SIGNALS:
    // A database failure. Read failures met while a view paints are reported once, after the paint
    // (never from inside data()); `whileReading` tells them from write failures.
    void databaseError(int number, const QString& text, bool whileReading);
    void layoutRefetched();
    // The last key of a refetch has been read (at once or after the chunks).
    void loadCompleted();
    // A block read found rows of the list gone (deleted by another user since the refetch).
    // Queued after the paint that met them, once until the next refetch.
    void rowsMissing();

private:
    struct CachedRow
    {
        QVector<QVariant> values;
        bool missing = false;
        quint64 stamp = 0;
    };
    struct Group
    {
        int level = 0;
        QVariant value;
        qint64 first = 0;
        qint64 count = 0;
    };
    struct Special
    {
        qint64 row = 0;
        RowKind kind = GroupHeader;
        int group = 0;
    };

    QString orderExpression(const GridSortKey& key, bool forGroup) const;
    QString whereClause() const;
    const CachedRow* rowData(qint64 dataIndex) const;
    void fetchBlock(qint64 dataIndex) const;
    void reportReadError(int number, const QString& text) const;
    void buildGroups();
    int specialIndexOfRow(int row) const;  // -1 when the row is a data row
    void trimCache() const;
    // Forgets the cached rows last read or shown at `stamp` or before.
    void dropRowsReadBefore(quint64 stamp);
    // Reads up to `limit` keys (-1: all) after the load cursor; `announce` inserts them as rows.
    void readKeys(qint64 limit, bool announce);
    // The first read of a load in chunks whose first block is no larger than one block of values:
    // the keys and their rows' values in one statement, kept prepared for the next refetch.
    bool firstBlockWithValues() const;
    void readFirstBlock();
    void readGroupedKeys();
    // The keys query of the load (with a LIMIT placeholder), under extra `conditions`.
    QString keysQuery(const QStringList& conditions) const;
    // The rows after the cursor among those equal to it on the sort values before `fromLevel`.
    QString continuationCondition(std::vector<QVariant>& binds, int fromLevel) const;
    // The sort values of the row `key` as the cursor's; false when the row is not there.
    bool readCursorValues(qint64 key);
    bool orderUsesIndex(const QString& sql, const std::vector<QVariant>& binds) const;
    bool markSeen(qint64 key);
    // Gives back the keys' spare room once the load is complete.
    void fitKeys();
    void loadNextChunk();
    // Reads more keys now as inserted rows; false (reported) when the database failed.
    bool readMoreKeys(qint64 limit);
    void stopLoading();
    // The rest of a load that needs a sort of the whole list, read by a worker thread.
    struct RestRead;
    static void runRestRead(const std::shared_ptr<RestRead>& job);
    bool startRestRead(bool wholeOrder);
    // Waits for the worker and appends its keys; false when it brought none (failed, or a whole
    // order that does not begin with the first screen): the rest is then read after the first
    // screen's last row, and a fault is reported by that read.
    bool takeRestRead();
    void restReadDone(quint64 serial);
    // Tells the worker to stop and waits for it (an interrupted statement ends at once).
    void cancelRestRead();
    std::shared_ptr<RestRead> m_restRead;
    quint64 m_restSerial = 0;

    vdb::Database* m_db = nullptr;
    QString m_table;
    QString m_keyColumn = QStringLiteral("ID");
    QString m_filter;
    std::vector<QVariant> m_filterValues;
    QVector<GridColumn> m_columns;
    QVector<GridSortKey> m_sortKeys;
    QVector<GridSortKey> m_groups;
    int m_totalsMode = 0;
    CellUpdateHook m_cellUpdateHook;
    RowRoleHook m_rowRoleHook;

    std::vector<qint64> m_keys;
    std::vector<qint64> m_fresh;  // the keys of the chunk being read
    std::vector<std::pair<QVector<QVariant>, qint64>> m_leaves;  // group values, row count
    std::vector<Group> m_groupList;
    std::vector<Special> m_specials;

    // The load in chunks: what the refetch asked for (a later setFilter/setSortKeys waits for the
    // next refetch), the sort values and key of the last row read, and the keys seen so far.
    struct LoadOrder
    {
        QString expression;
        bool descending = false;
        int valueColumn = -1;  // the model column whose value the expression orders
    };
    bool m_complete = true;
    bool m_chunked = false;
    bool m_restInOneRead = false;  // no index gives the order (see restInOneRead)
    QString m_loadFilter;
    std::vector<QVariant> m_loadFilterValues;
    QVector<LoadOrder> m_loadOrder;
    QString m_loadOrderBy;
    // The texts of the load's statements and what they were built from (prepareLoadTexts).
    bool sameLoadTexts() const;
    void prepareLoadTexts();
    QString m_loadKeysSql;
    QString m_loadFirstReadSql;
    bool m_textsValid = false;
    QString m_textsTable;
    QString m_textsKeyColumn;
    QVector<GridSortKey> m_textsSortKeys;
    QVector<GridColumn> m_textsColumns;
    bool m_hasCursor = false;
    QVector<QVariant> m_cursorValues;
    qint64 m_cursorKey = 0;
    std::vector<quint64> m_seenBits;
    QSet<qint64> m_seenOther;  // keys beyond the bitmap's range
    bool m_seenStarted = false;  // the keys read before the first chunk are marked
    QTimer* m_loadTimer = nullptr;
    int m_firstBlockRows = 256;
    int m_chunkRows = 32768;
    // Set by setLoadBlockRows: every chunk reads exactly m_chunkRows keys. Otherwise a load's
    // chunks grow while they stay short.
    bool m_chunkFixed = false;
    qint64 m_loadChunkRows = 32768;
    int m_loadChunks = 0;
    quint64 m_generation = 0;
    mutable qint64 m_totalCache = -1;

    mutable QHash<qint64, CachedRow> m_cache;
    // The row rowData() found last, with its key; null after any change of the cache.
    mutable CachedRow* m_lastRow = nullptr;
    mutable qint64 m_lastKey = 0;
    mutable quint64 m_stamp = 0;
    mutable qint64 m_queries = 0;
    mutable bool m_readFailed = false;  // until the next refetch no block is read again
    mutable bool m_errorQueued = false;
    mutable bool m_missingReported = false;
    // The first read's statement, kept prepared with its text; dropped with the connection.
    QString m_firstReadSql;
    std::unique_ptr<vdb::Statement> m_firstRead;
    // The last plan check: its connection, its statement and its answer.
    mutable vdb::Database* m_planDb = nullptr;
    mutable QString m_planSql;
    mutable bool m_planIndexed = false;
    int m_cacheCapacity = 4096;
};
