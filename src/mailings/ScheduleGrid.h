#pragma once

// The schedule page's grid: one row per scheduled mailing still waiting (started 0), and the rows
// whose launch found no message (marked failed), latest due date first, parked mailings last.
//
//   on screen   design  field          shown
//   1st         5       enabled        a check box, ticked and cleared in place (stored at once)
//   2nd         1       date           the due date; a parked row shows no date but the P mark
//   3rd         2       mailingtitle   edited in place
//   4th         3       listname
//   5th         4       title          the subject
//   6th         6       (failed)       the launch icon; the failed mark on a failed row
//
// Display text, icons and check state come from the values the row was read with: a paint runs
// no query and opens no box.

#include <QIcon>
#include <QString>

#include <vector>

#include "GroupingGrid.h"

namespace vdb {
class Database;
}

class ScheduleGrid : public GroupingGrid
{
    Q_OBJECT

public:
    enum ColumnIndex {
        DateColumn = 1,
        MailingTitleColumn = 2,
        ListColumn = 3,
        SubjectColumn = 4,
        EnabledColumn = 5,
        LaunchColumn = 6
    };
    enum Picture { LaunchPicture = 2, ParkedPicture = 3, FailedPicture = 4 };

    explicit ScheduleGrid(QWidget* parent = nullptr);

    // The connection is not owned and must outlive the grid's use of it.
    void setDatabase(vdb::Database* db);
    // Re-reads the rows and makes the first row current.
    void reload();

    qint64 currentMailingId() const { return currentKey(); }
    std::vector<qint64> selectedMailingIds() const { return selectedKeys(); }
    // The picture a cell shows (0 for none), from the row as it was read.
    int pictureOf(int row, int designIndex) const;

    // Writes a pending in-place change of the current row (the shell calls it before scheduler
    // mode hides the window).
    Q_INVOKABLE void Update();

    static QIcon picture(int number);

    // True once for the button release that ends a double click (its second click): that click
    // launches nothing, as the first one already did.
    bool takeDoubleClickRelease();

protected:
    // A press on a row's enabled box makes that row current, as a press on any other cell does,
    // so that the commands that follow act on the row whose box was clicked.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_doubleClick = false;
};
