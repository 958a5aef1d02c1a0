/*
 * Configures a grid over the schedule_mailings table and adds the icons and mouse handling its
 * rows need. The constructor sets columns, filter, sort order and a hook that derives icons from
 * the values already read; pictureOf applies the same rules to answer which picture a cell shows.
 * An event filter on the table's viewport sees presses first: it moves the current row for clicks
 * on the enabled box and records double clicks in m_doubleClick, which takeDoubleClickRelease
 * hands out once. Changes to the icon rules must be made in both the hook and pictureOf.
 */
#include "ScheduleGrid.h"

#include <QHash>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "ErrorTrap.h"
#include "GridPicture.h"
#include "GridTableView.h"
#include "GroupByBox.h"
#include "LazySqlModel.h"
#include "ScheduleTick.h"

namespace {

// One flag drives both editable and focusable, so a column that is not edited in place is not
// focusable either.
GridColumn column(
    int index, const QString& field, const QString& caption, int width, GridColumn::Kind kind, bool editable)
{
    GridColumn c = GridColumn::bound(index, field, caption, width, kind, 255);
    c.editable = editable;
    c.focusable = editable;
    return c;
}

// Model columns of the values a row is read with, in the order of the columns below.
constexpr int kDateAt = 0;
// These count positions in cols from 0, while the ColumnIndex values start at 1: the failed field
// is LaunchColumn (6) but sits at position 5. Reordering cols means changing these constants too.
constexpr int kFailedAt = 5;

bool parkedValue(const QVariant& stored)
{
    return ScheduleTick::isParkedValue(stored);
}

}  // namespace

namespace {

// The shapes use coordinates from 0 to 16. A number without a case of its own gets a plain green
// square instead of an empty icon.
QIcon drawPicture(int number)
{
    return QIcon(GridPicture::draw([number](QPainter& p) {
        p.setPen(Qt::NoPen);
        switch (number) {
        case ScheduleGrid::LaunchPicture: {
            // A green button with a white triangle pointing right.
            p.setBrush(QColor(46, 160, 67));
            p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
            QPainterPath tri;
            tri.addPolygon(QPolygonF({QPointF(6, 4), QPointF(12, 8), QPointF(6, 12)}));
            tri.closeSubpath();
            p.fillPath(tri, Qt::white);
            break;
        }
        case ScheduleGrid::ParkedPicture: {
            p.setBrush(QColor(31, 58, 110));
            p.drawRoundedRect(QRectF(0, 0, 16, 16), 3, 3);
            QFont f = p.font();
            f.setBold(true);
            f.setPixelSize(12);
            p.setFont(f);
            // Text is drawn with the pen, which was switched off above so that the shapes have no
            // outline.
            p.setPen(Qt::white);
            p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("P"));
            break;
        }
        case ScheduleGrid::FailedPicture: {
            // A red disc with a white bar: the launch found no message.
            p.setBrush(QColor(200, 40, 40));
            p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
            p.fillRect(QRectF(4, 7, 8, 2), Qt::white);
            break;
        }
        default:
            p.setBrush(QColor(46, 160, 67));
            p.drawRect(QRectF(2, 2, 12, 12));
            break;
        }
    }));
}

}  // namespace

// The icons are shared by all grids and kept until the program ends. The map has no lock, so calls
// must stay on the GUI thread.
QIcon ScheduleGrid::picture(int number)
{
    // Drawn once: the grid asks for a picture for every cell it paints.
    static QHash<int, QIcon> drawn;
    auto it = drawn.constFind(number);
    if (it == drawn.constEnd()) {
        it = drawn.insert(number, drawPicture(number));
    }
    return *it;
}

ScheduleGrid::ScheduleGrid(QWidget* parent)
    : GroupingGrid(parent)
{
    setObjectName(QStringLiteral("GridEX1"));
    QVector<GridColumn> cols;
    cols << column(
        DateColumn, QStringLiteral("date"), QStringLiteral("#218"), 111, GridColumn::Kind::Date, false)
         << column(MailingTitleColumn, QStringLiteral("mailingtitle"), QStringLiteral("#442"), 77,
                GridColumn::Kind::Text, true)
         << column(ListColumn, QStringLiteral("listname"), QStringLiteral("#219"), 147,
                GridColumn::Kind::Text, false)
         << column(SubjectColumn, QStringLiteral("title"), QStringLiteral("#14"), 147, GridColumn::Kind::Text,
                false);
    GridColumn enabled =
        column(EnabledColumn, QStringLiteral("enabled"), QString(), 17, GridColumn::Kind::Check, true);
    enabled.resizable = false;
    GridColumn launch =
        column(LaunchColumn, QStringLiteral("failed"), QString(), 22, GridColumn::Kind::Icon, false);
    launch.resizable = false;
    // The two land at positions 4 and 5. The list below gives the screen place of each entry of
    // cols: its entry 4 is 0, which puts the enabled box first.
    cols << enabled << launch;
    // On screen: the switch first, then date, title, list, subject and the launch icon.
    setColumns(cols, {1, 2, 3, 4, 0, 5});
    model()->setTable(QStringLiteral("schedule_mailings"), QStringLiteral("ID"));
    // A started mailing leaves the list unless its launch failed. ScheduleStore uses the same
    // condition in shownDate and deleteMailings, so the three must change together.
    model()->setFilter(QStringLiteral("started = 0 OR failed <> 0"), {});
    // Stored dates are ISO text, so the parked date of 1900 sorts below later due dates and ends
    // up at the bottom.
    model()->setSortKeys({GridSortKey{DateColumn, Qt::DescendingOrder}});
    // An invalid QVariant leaves the cell to the model's own answer, as for a real due date. A
    // parked date returns an empty string instead, which is a valid value and so blanks the text.
    model()->setRowRoleHook([](const QVector<QVariant>& values, int designIndex, int role) -> QVariant {
        if (designIndex == DateColumn) {
            if (!parkedValue(values.value(kDateAt))) {
                return QVariant();
            }
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
                return QString();  // a parked mailing shows no date
            }
            if (role == Qt::DecorationRole) {
                return picture(ParkedPicture);
            }
            return QVariant();
        }
        if (designIndex == LaunchColumn && role == Qt::DecorationRole) {
            // A null failed value converts to 0 and shows the launch icon.
            return picture(values.value(kFailedAt).toLongLong() != 0 ? FailedPicture : LaunchPicture);
        }
        return QVariant();
    });
    groupByBox()->hide();
    tableView()->horizontalHeader()->setSectionsMovable(false);
    tableView()->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setColumnAutoResize(true);
    // Mouse events of a scrolling view arrive at its viewport, so a filter on the view itself
    // would miss them.
    tableView()->viewport()->installEventFilter(this);
}

bool ScheduleGrid::eventFilter(QObject* watched, QEvent* event)
{
    // A double click arrives as press, release, double click, release. The first release therefore
    // finds the flag false and the second finds it true.
    if (watched == tableView()->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        m_doubleClick = true;
    }
    if (watched == tableView()->viewport() && event->type() == QEvent::MouseButtonPress) {
        // A new press starts a new click, so a flag that no release collected cannot suppress it.
        m_doubleClick = false;
        auto* me = static_cast<QMouseEvent*>(event);
        const QModelIndex index = tableView()->indexAt(me->position().toPoint());
        // The box takes the press for itself (it ticks on the release): the row is made current
        // here, with the selection a click on the row would give.
        if (me->button() == Qt::LeftButton && index.isValid()
            && model()->rowKind(index.row()) == LazySqlModel::DataRow
            && model()->columns().value(index.column()).index == EnabledColumn) {
            // A plain press replaces the selection with this row; with Ctrl or Shift the row is
            // added and the others stay selected.
            QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
            if (me->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) {
                flags = QItemSelectionModel::Select;
            }
            tableView()->selectionModel()->setCurrentIndex(index, flags | QItemSelectionModel::Rows);
        }
    }
    // Nothing is swallowed here; the base class decides whether the event goes on to the view.
    return GroupingGrid::eventFilter(watched, event);
}

void ScheduleGrid::setDatabase(vdb::Database* db)
{
    model()->setDatabase(db);
}

void ScheduleGrid::reload()
{
    VBW_PROC("frmSchedule_mdi", "GridEX1_Refetch");
    // The first row becomes current whatever row was current before.
    tableView()->selectionModel()->clear();
    refetch();
    // This follows the read because row 0 must be the first of the fresh rows.
    setCurrentRow(0);
}

bool ScheduleGrid::takeDoubleClickRelease()
{
    // Reading the flag clears it, so ask once per release and keep the answer; a second call
    // returns false.
    const bool second = m_doubleClick;
    m_doubleClick = false;
    return second;
}

int ScheduleGrid::pictureOf(int row, int designIndex) const
{
    const qint64 di = model()->dataIndexOfRow(row);
    // The negative index is ruled out before isMissing gets it. Either case returns 0, which is no
    // Picture value.
    if (di < 0 || model()->isMissing(di)) {
        return 0;
    }
    if (designIndex == DateColumn) {
        // value() is given the design number here (DateColumn is 1), unlike the hook, which
        // indexes by position (kDateAt is 0).
        return parkedValue(model()->value(di, DateColumn)) ? ParkedPicture : 0;
    }
    if (designIndex == LaunchColumn) {
        return model()->value(di, LaunchColumn).toLongLong() != 0 ? FailedPicture : LaunchPicture;
    }
    return 0;
}

// Being Q_INVOKABLE, this can be called by its name as a string; renaming it would break such a
// call at run time, not when compiling.
void ScheduleGrid::Update()
{
    VBW_PROC("frmSchedule_mdi", "GridEX1_Update");
    commitPendingEdit();
}
