#pragma once

// The rows of the duplicate finder: one per contact, 19 columns (email, list, name, info1 to
// info13, subscription date, subscribed "Y", enabled "Y"), the status icon 1 to 4 (1 + 2 x
// subscribed + enabled) on the first column, the key "k<ID>" (KeyRole) and the ID (IdRole).
// Rows are kept sorted by one column's text, without regard to case, ties in the order they came;
// the address column sorts by the compared address (blanks at the ends do not count).

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>

#include <array>
#include <vector>

#include "DuplicateFinder.h"

class DuplicatesModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Roles { KeyRole = Qt::UserRole + 1, IdRole, IconNumberRole };
    static constexpr int Columns = 19;

    explicit DuplicatesModel(QObject* parent = nullptr);

    void setHeaders(const QStringList& headers);
    void setRows(std::vector<DuplicateFinder::Contact> rows);
    const std::vector<DuplicateFinder::Contact>& rows() const { return m_rows; }
    const DuplicateFinder::Contact& contact(int row) const { return m_rows[size_t(row)]; }
    void removeContactRow(int row);
    // After a disable or unsubscribe: the row's flags, columns and icon change.
    void setFlags(int row, bool active, bool enabled);

    // The text of a cell, as shown.
    QString cellText(int row, int column) const;
    static int iconNumber(const DuplicateFinder::Contact& c)
    {
        return 1 + (c.active ? 2 : 0) + (c.enabled ? 1 : 0);
    }

    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void sortRows();

    std::vector<DuplicateFinder::Contact> m_rows;
    QStringList m_headers;
    std::array<QIcon, 4> m_icons;
    int m_sortColumn = 0;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
