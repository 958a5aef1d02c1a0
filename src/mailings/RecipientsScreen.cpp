/*
 * Presents a sliding window over a larger source model: row r here is source row m_offset + r, and
 * cells, headers and column count are fetched from the source on demand. m_shown is the row count
 * last announced to the view, so after construction it changes only between the begin and end
 * calls of a reset or an insertion. A source reset returns the window to the top, and rows added
 * to the source only fill a window that was short. Scrolling repaints the same view rows with
 * other contents.
 */
#include "RecipientsScreen.h"

#include <algorithm>

#include "RecipientsModel.h"

RecipientsScreen::RecipientsScreen(RecipientsModel* source, QObject* parent)
    : QAbstractTableModel(parent)
    , m_source(source)
{
    // The offset goes back to 0 first because resetWindow works out m_shown from it.
    connect(m_source, &QAbstractItemModel::modelReset, this, [this] {
        m_offset = 0;
        resetWindow();
        Q_EMIT totalChanged(totalRows());
    });
    connect(m_source, &QAbstractItemModel::rowsInserted, this, [this] {
        // Rows counted later join the end of the list: the window fills up when it was short.
        const int want = int(std::clamp<qint64>(totalRows() - m_offset, 0, m_rows));
        // With a window of 40 and 32 source rows, m_shown is 32; once the source has 100 rows,
        // want is 40 and rows 32 to 39 are inserted. A full window needs no signal.
        if (want > m_shown) {
            beginInsertRows(QModelIndex(), m_shown, want - 1);
            m_shown = want;
            endInsertRows();
        }
        Q_EMIT totalChanged(totalRows());
    });
    connect(m_source, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    m_shown = int(std::min<qint64>(totalRows(), m_rows));
}

int RecipientsScreen::totalRows() const
{
    return m_source->rowCount();
}

qint64 RecipientsScreen::maxOffset() const
{
    // 100 rows in a window of 40 give 60, which shows rows 60 to 99. A list shorter than the
    // window gives 0.
    return std::max<qint64>(0, totalRows() - m_rows);
}

void RecipientsScreen::setOffset(qint64 offset)
{
    offset = std::clamp<qint64>(offset, 0, maxOffset());
    if (offset == m_offset) {
        return;
    }
    m_offset = offset;
    const int want = int(std::clamp<qint64>(totalRows() - m_offset, 0, m_rows));
    // dataChanged cannot tell a view that the number of rows differs, so that case needs a reset.
    if (want != m_shown) {
        resetWindow();
        return;
    }
    if (m_shown > 0) {
        Q_EMIT dataChanged(index(0, 0), index(m_shown - 1, columnCount() - 1));
    }
}

void RecipientsScreen::setRows(int rows)
{
    rows = std::max(1, rows);
    if (rows == m_rows) {
        return;
    }
    m_rows = rows;
    // A taller window lowers the largest offset: at offset 60 of 100 rows, growing from 40 to 50
    // rows pulls the offset back to 50.
    m_offset = std::clamp<qint64>(m_offset, 0, maxOffset());
    resetWindow();
}

void RecipientsScreen::resetWindow()
{
    beginResetModel();
    m_shown = int(std::clamp<qint64>(totalRows() - m_offset, 0, m_rows));
    endResetModel();
}

int RecipientsScreen::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_shown;
}

int RecipientsScreen::columnCount(const QModelIndex& parent) const
{
    return m_source->columnCount(parent);
}

QVariant RecipientsScreen::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown) {
        return QVariant();
    }
    return m_source->data(m_source->index(int(m_offset + index.row()), index.column()), role);
}

QVariant RecipientsScreen::headerData(int section, Qt::Orientation orientation, int role) const
{
    return m_source->headerData(section, orientation, role);
}

Qt::ItemFlags RecipientsScreen::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
