/*
 * Serves duplicate contacts to Qt views as a table and keeps them sorted. setRows takes the
 * contacts over and sorts them inside a model reset, while sort() reorders them between layout
 * signals. removeContactRow and setFlags change one row, tell the views and leave the order alone.
 * Row numbers are positions in the current order, so a number kept across a sort or a removal may
 * name another contact.
 */
#include "DuplicatesModel.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QStyle>

#include <algorithm>

DuplicatesModel::DuplicatesModel(QObject* parent)
    : QAbstractTableModel(parent)
{
    // Ordered by iconNumber() - 1: a subscribed but disabled contact has number 3 and so takes the
    // third picture, SP_DialogYesButton.
    const QStyle::StandardPixmap pictures[4] = {QStyle::SP_DialogCancelButton, QStyle::SP_DialogNoButton,
        QStyle::SP_DialogYesButton, QStyle::SP_DialogApplyButton};
    for (int i = 0; i < 4; ++i) {
        m_icons[size_t(i)] = QApplication::style()->standardIcon(pictures[i]);
    }
}

void DuplicatesModel::setHeaders(const QStringList& headers)
{
    m_headers = headers;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, Columns - 1);
}

void DuplicatesModel::setRows(std::vector<DuplicateFinder::Contact> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    // The column and direction chosen last also apply to the new rows; sorting before
    // endResetModel() means views read them already in order.
    sortRows();
    endResetModel();
}

void DuplicatesModel::removeContactRow(int row)
{
    if (row < 0 || size_t(row) >= m_rows.size()) {
        return;
    }
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

void DuplicatesModel::setFlags(int row, bool active, bool enabled)
{
    if (row < 0 || size_t(row) >= m_rows.size()) {
        return;
    }
    m_rows[size_t(row)].active = active;
    m_rows[size_t(row)].enabled = enabled;
    // The whole row is announced, since the flags show in columns 17 and 18 and the icon in column
    // 0.
    Q_EMIT dataChanged(index(row, 0), index(row, Columns - 1));
}

// Does not check the row: callers must pass one below rowCount(). An unknown column gives an empty
// text.
QString DuplicatesModel::cellText(int row, int column) const
{
    const DuplicateFinder::Contact& c = m_rows[size_t(row)];
    switch (column) {
    case 0:
        return c.email;
    case 1:
        return c.listName;
    case 2:
        return c.name;
    case 16: {
        // A stored date that does not parse in this form is shown as it stands.
        const QDateTime dt = QDateTime::fromString(c.subscrdate, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return dt.isValid() ? QLocale().toString(dt, QLocale::ShortFormat) : c.subscrdate;
    }
    case 17:
        return c.active ? QStringLiteral("Y") : QString();
    case 18:
        return c.enabled ? QStringLiteral("Y") : QString();
    default:
        return column >= 3 && column <= 15 ? c.info[size_t(column - 3)] : QString();
    }
}

int DuplicatesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DuplicatesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant DuplicatesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size()) {
        return QVariant();
    }
    const DuplicateFinder::Contact& c = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::DecorationRole:
        return index.column() == 0 ? QVariant(m_icons[size_t(iconNumber(c) - 1)]) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() >= 17 ? QVariant(int(Qt::AlignCenter))
                                    : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
    case KeyRole:
        return QStringLiteral("k%1").arg(c.id);
    case IdRole:
        return c.id;
    case IconNumberRole:
        return iconNumber(c);
    default:
        return QVariant();
    }
}

QVariant DuplicatesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        // value() gives an empty text for a section past the headers set.
        return m_headers.value(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void DuplicatesModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= Columns) {
        return;
    }
    Q_EMIT layoutAboutToBeChanged();
    m_sortColumn = column;
    m_sortOrder = order;
    sortRows();
    Q_EMIT layoutChanged();
}

void DuplicatesModel::sortRows()
{
    const int col = m_sortColumn;
    const bool desc = m_sortOrder == Qt::DescendingOrder;
    // The texts are made once per row, not once per comparison.
    std::vector<std::pair<QString, size_t>> keys;
    keys.reserve(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // Folded once, so that the comparisons below compare plain character codes. The
        // address column goes by the compared address, the form the finder groups by.
        const DuplicateFinder::Contact& c = m_rows[i];
        // Dates sort by the stored text, whose year-first form follows time; the locale's short
        // form need not.
        keys.emplace_back(
            col == 0 ? c.key : (col == 16 ? c.subscrdate : cellText(int(i), col)).toCaseFolded(), i);
    }
    // Descending swaps the operands instead of negating the result: equal keys must compare false
    // both ways, as std::stable_sort requires, and so ties keep their order in both directions.
    const auto less = [desc](const auto& a, const auto& b) {
        return desc ? b.first < a.first : a.first < b.first;
    };
    if (std::is_sorted(keys.begin(), keys.end(), less)) {
        return;
    }
    std::stable_sort(keys.begin(), keys.end(), less);
    std::vector<DuplicateFinder::Contact> sorted;
    sorted.reserve(m_rows.size());
    for (const auto& k : keys) {
        // Each position occurs once in keys, so no row is moved from twice.
        sorted.push_back(std::move(m_rows[k.second]));
    }
    m_rows = std::move(sorted);
}
