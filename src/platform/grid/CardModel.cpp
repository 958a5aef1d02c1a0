/*
 * Presents the source model's data rows as a flat list and holds no row data of its own. Counts,
 * row translation and titles are asked of the source at each call, so the source must outlive the
 * use of this model. The source's resets, insertions and data changes are passed on as this
 * model's own signals.
 */
#include "CardModel.h"

#include "LazySqlModel.h"

CardModel::CardModel(LazySqlModel* source, QObject* parent)
    : QAbstractListModel(parent)
    , m_source(source)
{
    // Each begin call must run before the source changes and its end call after, so that views
    // never see a half-changed list.
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this]() { beginResetModel(); });
    connect(source, &QAbstractItemModel::modelReset, this, [this]() { endResetModel(); });
    // Rows are inserted only while an ungrouped list loads: display rows are data rows then.
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
        [this](const QModelIndex&, int first, int last) { beginInsertRows(QModelIndex(), first, last); });
    connect(source, &QAbstractItemModel::rowsInserted, this, [this]() { endInsertRows(); });
    connect(
        source, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& tl, const QModelIndex& br) {
            // The changed range is in display rows, which may include group headers and footers;
            // those give -1 and are skipped, the others are announced card by card.
            for (int r = tl.row(); r <= br.row(); ++r) {
                const int c = cardRow(r);
                if (c >= 0) {
                    Q_EMIT dataChanged(index(c), index(c));
                }
            }
        });
}

int CardModel::sourceRow(int cardRow) const
{
    return m_source->rowOfDataIndex(cardRow);
}

int CardModel::cardRow(int sourceRow) const
{
    return int(m_source->dataIndexOfRow(sourceRow));
}

int CardModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_source->dataRowCount());
}

QVariant CardModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return QVariant();
    }
    if (role == Qt::DisplayRole) {
        // The first column marked cardTitle supplies the text, through the source's own display
        // role. c.index is a design index, so it is translated to a model column first.
        for (const GridColumn& c : m_source->columns()) {
            if (c.cardTitle) {
                return m_source->index(sourceRow(index.row()), m_source->modelColumnOf(c.index))
                    .data(Qt::DisplayRole);
            }
        }
    }
    return QVariant();
}
