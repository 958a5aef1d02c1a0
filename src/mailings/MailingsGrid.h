#pragma once

// The grid of past mailings that the history page and the past-mailing picker show: one row per
// history_mailings record, newest first, read-only, without grouping or column dragging, its
// columns sharing the width in their design proportions. The history page's grid adds the icon
// column `complete`, whose resume mark is chosen from the row's cached values (no query per paint).

#include <QString>

#include <optional>
#include <vector>

#include "GroupingGrid.h"

namespace vdb {
class Database;
}

class MailingsGrid : public GroupingGrid
{
    Q_OBJECT

public:
    enum Kind { HistoryPage, Picker };
    // Design indexes of the columns.
    enum ColumnIndex { DateColumn = 1, ListColumn = 2, TitleColumn = 3, CompleteColumn = 4 };

    explicit MailingsGrid(Kind kind, QWidget* parent = nullptr);

    // The connection is not owned and must outlive the grid's use of it.
    void setDatabase(vdb::Database* db);
    // Only the mailings that reached `email` (compared without regard to case); an empty address
    // shows every mailing again.
    void setAddressFilter(const QString& email);
    // Re-reads the rows and makes the first row current.
    void reload();

    // The ID of the mailing in the current row, 0 for none.
    qint64 currentMailingId() const { return currentKey(); }
    std::vector<qint64> selectedMailingIds() const { return selectedKeys(); }
    // `complete` of the mailing in a display row, as last read; nothing when the row holds none.
    std::optional<bool> completeOfRow(int row) const;
    // The icon of the history grid's icon column for a row's `complete` value, as a picture of
    // HistoryIcons: none for a complete mailing, the resume mark otherwise.
    static int GridEX1_FetchIcon(const QVariant& complete);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Kind m_kind;
};
