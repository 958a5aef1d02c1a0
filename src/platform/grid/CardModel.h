#pragma once

// The data rows of a grid model as a list, one card per row, for the card view. Header and
// footer rows of groups have no card.

#include <QAbstractListModel>

class LazySqlModel;

class CardModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit CardModel(LazySqlModel* source, QObject* parent = nullptr);

    LazySqlModel* source() const { return m_source; }
    // The display row of the grid model that a card stands for.
    int sourceRow(int cardRow) const;
    int cardRow(int sourceRow) const;  // -1 for header and footer rows

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    LazySqlModel* m_source;
};
