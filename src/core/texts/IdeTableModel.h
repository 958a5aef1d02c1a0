#pragma once

// The rows of a language database's table ide as an editable table: column 0 the id (read-only),
// column 1 the text. An edit is written to the database at once; a database that cannot be
// written refuses the edit and says why through writeError().

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <memory>

namespace vdb {
class Database;
}

class IdeTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit IdeTableModel(QObject* parent = nullptr);
    ~IdeTableModel() override;

    // Opens `path` and reads its rows; false (and no rows) when it cannot be read.
    bool open(const QString& path, bool readOnly);
    // Reads the rows again from the database.
    void refresh();
    QString path() const { return m_path; }
    bool isReadOnly() const { return m_readOnly; }
    QString writeError() const { return m_writeError; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

Q_SIGNALS:
    // An edit could not be stored because the database is read-only.
    void readOnlyEdit(int row, const QString& text);
    // An edit could not be stored for another reason.
    void writeFailed(const QString& error);

private:
    struct Row
    {
        qint64 id;
        QString text;
    };
    std::unique_ptr<vdb::Database> m_db;
    QList<Row> m_rows;
    QString m_path;
    bool m_readOnly = true;
    QString m_writeError;
};
