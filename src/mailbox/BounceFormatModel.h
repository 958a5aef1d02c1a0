#pragma once

// The user's bounce formats (table bounceformats of helper.db) as a table model for the
// bounce-format editor: one row per format in the table's order, one column per field. Edits are
// held in the model until submitRow() writes that row; a new blank row and a deletion reach the
// table at once.

#include <QAbstractTableModel>

#include <vector>

#include "BounceFormats.h"

namespace vdb {
class Database;
}

class BounceFormatModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The columns, in the order of the table's fields.
    enum Column {
        Title,
        Hard,
        Subject,
        HeaderName1,
        HeaderContent1,
        HeaderName2,
        HeaderContent2,
        Body,
        Exclude,
        ColumnCount
    };

    // `helperDb`: the connection to helper.db (not owned).
    explicit BounceFormatModel(vdb::Database& helperDb, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Reads the table afresh. Throws vdb::DbError.
    void reload();
    // Writes the held edits of `row` (nothing when it has none). Throws vdb::DbError.
    void submitRow(int row);
    // Stores a new format with every field at its default and appends it; returns its row.
    // Throws vdb::DbError.
    int addBlank();
    // Deletes the format of `row` from the table and the model. Throws vdb::DbError.
    void deleteRow(int row);

    const BounceFormats::BounceFormat& format(int row) const { return m_rows.at(size_t(row)); }

private:
    vdb::Database& m_db;
    std::vector<BounceFormats::BounceFormat> m_rows;
    std::vector<bool> m_dirty;
};
