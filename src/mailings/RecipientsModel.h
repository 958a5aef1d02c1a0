#pragma once

// The rows of the recipients window: one row per distinct address and outcome of one mailing,
// the accepted addresses first, each group in address order.
//
// The rows have no key of their own, and a mailing may have a million of them, so the model keeps
// neither every row nor a key per row. A refetch reads the first rows at once; the rest of each
// group is counted from the event loop in pieces that continue after the last address read (an
// index range), keeping one address per 4,096 rows as a mark. A shown row is read in a block of
// 32 from the mark before it (the first block comes with the first read); a bounded cache keeps the blocks
// painted last. A paint of rows already read runs no query.

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class QTimer;

namespace vdb {
class Database;
}

class RecipientsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { EmailColumn = 0, SentColumn = 1 };
    // Rows of a group between two marks, and rows of a block.
    static constexpr qint64 kMarkRows = 4096;
    static constexpr qint64 kBlockRows = 32;

    explicit RecipientsModel(QObject* parent = nullptr);
    ~RecipientsModel() override;

    // The connection is not owned and must outlive the model's use of it.
    void setDatabase(vdb::Database* db);
    void setMailing(qint64 mailingId);
    qint64 mailing() const { return m_mailing; }
    void setEmailCaption(const QString& caption);
    // Rows read by the first query of a refetch (tests and benchmarks).
    void setFirstRows(qint64 rows) { m_firstRows = rows; }
    void setCacheBlocks(int blocks);

    // Reads the rows again from the start; false when the database failed (databaseError was
    // emitted and the model is empty).
    bool refetch();
    bool isComplete() const { return m_complete; }
    // Counts the rows not counted yet, now.
    bool fetchAll();

    // The row's address and whether its message was accepted.
    QString email(int row) const;
    bool sent(int row) const;
    // For a row not accepted: the server's answer that refused it for good ("" when none); read
    // when asked for (the row's tooltip), never while painting.
    QString reason(int row) const;
    qint64 acceptedRows() const { return m_groups[0].rows; }

    qint64 queryCount() const { return m_queries; }
    void resetQueryCount() { m_queries = 0; }
    int cachedRows() const;
    size_t markCount() const { return m_groups[0].marks.size() + m_groups[1].marks.size(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    // A read failed; reported after the paint that met it, never from inside data().
    void databaseError(int number, const QString& text);
    void loadCompleted();

private:
    struct Group
    {
        int sent = 1;
        qint64 rows = 0;  // rows counted so far
        bool complete = false;
        QString last;  // the last address counted
        std::vector<QString> marks;  // marks[k]: the last address of rows 0 .. (k + 1) * kMarkRows - 1
    };
    struct Block
    {
        QStringList emails;
        quint64 stamp = 0;
    };

    // Counts up to `limit` more rows of the group that is loading; false when the database failed.
    bool countMore(qint64 limit, bool announce);
    void loadStep();
    int groupOfRow(int row, qint64* indexInGroup) const;
    const Block* block(int group, qint64 blockIndex) const;
    void reportReadError(int number, const QString& text) const;

    vdb::Database* m_db = nullptr;
    qint64 m_mailing = 0;
    QString m_caption;
    std::array<Group, 2> m_groups;
    int m_loading = 0;  // the group being counted (2: done)
    bool m_complete = true;
    qint64 m_firstRows = kBlockRows;
    int m_cacheBlocks = 64;
    QTimer* m_loadTimer = nullptr;
    mutable QHash<qint64, Block> m_cache;  // by group * 2^40 + block index
    mutable quint64 m_stamp = 0;
    mutable qint64 m_queries = 0;
    mutable bool m_readFailed = false;
    mutable bool m_errorQueued = false;
};
