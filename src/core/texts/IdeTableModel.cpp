/*
 * Presents the ide table of a database file as a two-column model, the id fixed and the text
 * editable. open() replaces the connection and refresh() reads the rows into m_rows, from which
 * views are served. An edit goes to the database first and reaches the cached row only once
 * accepted. When the file cannot be written, setData refuses the edit and passes it on through
 * readOnlyEdit.
 */
#include "IdeTableModel.h"

#include "Database.h"

IdeTableModel::IdeTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

IdeTableModel::~IdeTableModel() = default;

// An empty path just closes the current file and returns false. Success includes the read-only
// fallback, so m_readOnly can be true although writing was asked for.
bool IdeTableModel::open(const QString& path, bool readOnly)
{
    beginResetModel();
    m_rows.clear();
    m_db.reset();
    m_path = path;
    m_readOnly = readOnly;
    if (!path.isEmpty()) {
        try {
            m_db = vdb::Database::open(
                path, QString(), readOnly ? vdb::OpenMode::ReadOnly : vdb::OpenMode::ReadWrite);
        } catch (const vdb::DbError& e) {
            if (!readOnly) {
                // A file we may not write is still shown; edits then offer a folder of one's own.
                try {
                    m_db = vdb::Database::open(path, QString(), vdb::OpenMode::ReadOnly);
                    m_readOnly = true;
                } catch (const vdb::DbError&) {
                }
            }
            // Reports the first error; that of the fallback attempt is dropped.
            if (!m_db) {
                qWarning(
                    "Translation editor: cannot open %s: %s", qUtf8Printable(path), qUtf8Printable(e.text()));
            }
        }
    }
    endResetModel();
    // Called after endResetModel because refresh() does a reset of its own, and resets must not
    // nest.
    refresh();
    return m_db != nullptr;
}

void IdeTableModel::refresh()
{
    beginResetModel();
    m_rows.clear();
    if (m_db) {
        try {
            // No order is requested, so rows appear as the database returns them. If reading fails
            // midway, the rows read so far stay.
            vdb::Statement st = m_db->prepare(QStringLiteral("SELECT id, text1 FROM ide"));
            while (st.next()) {
                m_rows.append({st.integer(0), st.isNull(1) ? QString() : st.text(1)});
            }
        } catch (const vdb::DbError& e) {
            qWarning(
                "Translation editor: cannot read %s: %s", qUtf8Printable(m_path), qUtf8Printable(e.text()));
        }
    }
    endResetModel();
}

int IdeTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table has no rows below a cell, hence 0 for a valid parent.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int IdeTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant IdeTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return QVariant();
    }
    const Row& r = m_rows[index.row()];
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        return index.column() == 0 ? QVariant(r.id) : QVariant(r.text);
    }
    return QVariant();
}

QVariant IdeTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) {
        return QVariant();
    }
    if (orientation == Qt::Vertical) {
        return section + 1;
    }
    return section == 0 ? QStringLiteral("ID") : QStringLiteral("Text");
}

Qt::ItemFlags IdeTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == 1) {
        f |= Qt::ItemIsEditable;
    }
    return f;
}

bool IdeTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != 1 || role != Qt::EditRole || index.row() >= m_rows.size()) {
        return false;
    }
    const QString text = value.toString();
    // A reference into m_rows, which a connected slot may refill through refresh(); it must not be
    // used after an emit.
    Row& r = m_rows[index.row()];
    // Checked before the read-only test, so leaving an editor without a change raises no signal
    // even in a read-only file.
    if (text == r.text) {
        return true;
    }
    if (!m_db || m_readOnly) {
        Q_EMIT readOnlyEdit(index.row(), text);
        return false;
    }
    try {
        // A count of 0 means that the row was deleted since the last refresh().
        if (m_db->exec(QStringLiteral("UPDATE ide SET text1 = ? WHERE id = ?"), {text, r.id}) != 1) {
            m_writeError = QStringLiteral("the text %1 no longer exists").arg(r.id);
            Q_EMIT writeFailed(m_writeError);
            return false;
        }
    } catch (const vdb::DbError& e) {
        m_writeError = e.text();
        // A file may prove unwritable only at the first write. Setting the flag sends later edits
        // straight to readOnlyEdit.
        if (e.jetNumber() == vdb::JetError::ReadOnly) {
            m_readOnly = true;
            Q_EMIT readOnlyEdit(index.row(), text);
        } else {
            Q_EMIT writeFailed(m_writeError);
        }
        return false;
    }
    m_writeError.clear();
    r.text = text;
    Q_EMIT dataChanged(index, index);
    return true;
}
