#pragma once

// The plain side of a paint comparison: a QTableView over the rows a benchmark read by hand, held
// as texts in the simplest table model. No cache, no icons, no formatting of its own.

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStringList>
#include <QTableView>

#include <vector>

namespace BenchMeasure {

class PlainRows : public QAbstractTableModel
{
public:
    PlainRows(QStringList headers, QObject* parent = nullptr)
        : QAbstractTableModel(parent)
        , m_headers(std::move(headers))
    {
    }

    // Takes the rows read this time; the view shows them after its next paint.
    void setRows(std::vector<QStringList> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_headers.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid()) {
            return QVariant();
        }
        return m_rows[size_t(index.row())].value(index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role == Qt::DisplayRole && orientation == Qt::Horizontal) {
            return m_headers.value(section);
        }
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    QStringList m_headers;
    std::vector<QStringList> m_rows;
};

// A plain table of `model` at the size and column widths of `like`, shown.
inline void setUpLike(QTableView& view, PlainRows& model, const QTableView& like)
{
    view.setModel(&model);
    view.resize(like.size());
    view.verticalHeader()->setDefaultSectionSize(like.verticalHeader()->defaultSectionSize());
    view.verticalHeader()->setVisible(like.verticalHeader()->isVisible());
    view.verticalHeader()->setSectionResizeMode(like.verticalHeader()->sectionResizeMode(0));
    // Our grids draw each text on one line; a view that wraps lays every text out for it.
    view.setWordWrap(like.wordWrap());
    for (int c = 0; c < model.columnCount() && c < like.model()->columnCount(); ++c) {
        view.setColumnWidth(c, like.columnWidth(c));
    }
    view.show();
}

}  // namespace BenchMeasure
