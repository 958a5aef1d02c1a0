#pragma once

// The rows of the recipients window that are on the screen: a window of `rows` rows from
// `offset` over the recipients of a mailing. The view beside it only ever holds this window, so
// nothing of the view grows with the number of recipients; a scroll bar of the window's own
// moves the offset over the whole list.

#include <QAbstractTableModel>

class RecipientsModel;

class RecipientsScreen : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit RecipientsScreen(RecipientsModel* source, QObject* parent = nullptr);

    RecipientsModel* source() const { return m_source; }
    // Rows of the whole list (grows while the list is counted).
    int totalRows() const;
    qint64 offset() const { return m_offset; }
    void setOffset(qint64 offset);
    int rows() const { return m_rows; }
    void setRows(int rows);
    // The largest offset that still fills the window.
    qint64 maxOffset() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    // The whole list's row count changed (a re-read, or more rows counted).
    void totalChanged(int total);

private:
    void resetWindow();

    RecipientsModel* m_source;
    qint64 m_offset = 0;
    int m_rows = 40;
    int m_shown = 0;  // rows of the window in use now
};
