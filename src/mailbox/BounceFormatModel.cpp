/*
 * Serves bounce formats to a view as an editable grid and writes changes back one row at a time.
 * Rows are loaded into memory, and a parallel vector of flags records which ones hold edits not
 * yet stored; both vectors must keep the same length and order. An edit changes only memory and
 * sets the flag, and submitting the row runs the UPDATE and clears it. Adding and deleting go to
 * the database first and then change both vectors, so an exception from the database leaves the
 * rows as they were.
 */
#include "BounceFormatModel.h"

#include "Database.h"
#include "ErrorTrap.h"

namespace {

// Returns a pointer into `f`, so one column mapping serves reading and writing. Hard is a bool and
// yields null like an unknown column; callers handle it first.
QString* field(BounceFormats::BounceFormat& f, int column)
{
    using M = BounceFormatModel;
    switch (column) {
    case M::Title:
        return &f.title;
    case M::Subject:
        return &f.subject;
    case M::HeaderName1:
        return &f.headername1;
    case M::HeaderContent1:
        return &f.headercontent1;
    case M::HeaderName2:
        return &f.headername2;
    case M::HeaderContent2:
        return &f.headercontent2;
    case M::Body:
        return &f.body;
    case M::Exclude:
        return &f.exclude;
    default:
        return nullptr;
    }
}

}  // namespace

BounceFormatModel::BounceFormatModel(vdb::Database& helperDb, QObject* parent)
    : QAbstractTableModel(parent)
    , m_db(helperDb)
{
}

int BounceFormatModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells in a flat table have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int BounceFormatModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BounceFormatModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return QVariant();
    }
    // The cast only satisfies field(), which takes a non-const reference; nothing is written
    // through it here.
    auto& f = const_cast<BounceFormats::BounceFormat&>(m_rows[size_t(index.row())]);
    if (index.column() == Hard) {
        return f.hard;
    }
    const QString* s = field(f, index.column());
    return s ? QVariant(*s) : QVariant();
}

bool BounceFormatModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::EditRole) {
        return false;
    }
    BounceFormats::BounceFormat& f = m_rows[size_t(index.row())];
    if (index.column() == Hard) {
        if (f.hard == value.toBool()) {
            return true;
        }
        f.hard = value.toBool();
    } else {
        QString* s = field(f, index.column());
        if (s == nullptr) {
            return false;
        }
        const QString v = value.toString().left(255);  // the table's text fields hold 255 characters
        // The comparison uses the shortened text: entering the same 300 characters twice cuts both
        // to 255, so the second entry leaves the row unmarked.
        if (*s == v) {
            return true;
        }
        *s = v;
    }
    m_dirty[size_t(index.row())] = true;
    Q_EMIT dataChanged(index, index);
    return true;
}

Qt::ItemFlags BounceFormatModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags;
}

void BounceFormatModel::reload()
{
    VBW_PROC("BounceFormatModel", "reload");
    // Loading comes before the reset begins, so a throw here keeps the old rows and their edits.
    // On success, unsubmitted edits are dropped.
    std::vector<BounceFormats::BounceFormat> rows = BounceFormats::loadBounceFormats(m_db);
    beginResetModel();
    m_rows = std::move(rows);
    m_dirty.assign(m_rows.size(), false);
    endResetModel();
}

void BounceFormatModel::submitRow(int row)
{
    VBW_PROC("BounceFormatModel", "submitRow", VBW_ARG(qint64(row)));
    if (row < 0 || row >= rowCount() || !m_dirty[size_t(row)]) {
        return;
    }
    const BounceFormats::BounceFormat& f = m_rows[size_t(row)];
    // Another user may have deleted the row meanwhile: that is reported, not ignored.
    m_db.execOneRow(QStringLiteral("UPDATE bounceformats SET title = ?, subject = ?, headername1 = ?,"
                                   " headercontent1 = ?, headername2 = ?, headercontent2 = ?, body = ?,"
                                   " exclude = ?, hard = ? WHERE ID = ?"),
        {f.title, f.subject, f.headername1, f.headercontent1, f.headername2, f.headercontent2, f.body,
            f.exclude, QVariant(f.hard ? 1 : 0), QVariant(f.id)});
    // Reached only if the UPDATE did not throw; after a failure the row stays marked and can be
    // submitted again.
    m_dirty[size_t(row)] = false;
}

int BounceFormatModel::addBlank()
{
    VBW_PROC("BounceFormatModel", "addBlank");
    m_db.exec(
        QStringLiteral("INSERT INTO bounceformats (title, subject, headername1, headercontent1, headername2,"
                       " headercontent2, body, exclude) VALUES ('', '', '', '', '', '', '', '')"));
    BounceFormats::BounceFormat f;
    f.id = m_db.lastInsertId();
    // The INSERT leaves out `hard`, so the table's own default applies and is read back to keep
    // the model in step.
    f.hard = m_db.scalar(QStringLiteral("SELECT hard FROM bounceformats WHERE ID = ?"), {QVariant(f.id)})
                 .toLongLong()
        != 0;
    // Taken before the append: with 3 rows present, the new one gets index 3.
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    m_rows.push_back(f);
    m_dirty.push_back(false);
    endInsertRows();
    return row;
}

void BounceFormatModel::deleteRow(int row)
{
    VBW_PROC("BounceFormatModel", "deleteRow", VBW_ARG(qint64(row)));
    if (row < 0 || row >= rowCount()) {
        return;
    }
    m_db.exec(QStringLiteral("DELETE FROM bounceformats WHERE ID = ?"), {QVariant(m_rows[size_t(row)].id)});
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    // Without this, the flags of later rows would be off by one.
    m_dirty.erase(m_dirty.begin() + row);
    endRemoveRows();
}
