#include "MailingsGrid.h"

#include <QHeaderView>
#include <QMouseEvent>

#include "GridTableView.h"
#include "GroupByBox.h"
#include "HistoryIcons.h"
#include "HistoryTexts.h"
#include "LazySqlModel.h"

namespace {

GridColumn column(int index, const QString& field, const QString& caption, int width, GridColumn::Kind kind)
{
    GridColumn c = GridColumn::bound(index, field, caption, width, kind, 255);
    c.editable = false;
    return c;
}

}  // namespace

MailingsGrid::MailingsGrid(Kind kind, QWidget* parent)
    : GroupingGrid(parent)
    , m_kind(kind)
{
    setObjectName(QStringLiteral("GridEX1"));
    QVector<GridColumn> cols;
    // The list column's header is the history area's own text: the text number the other
    // windows use for it names the program.
    const QString listCaption = QStringLiteral("#%1").arg(HistoryTexts::ListColumn);
    if (kind == HistoryPage) {
        cols << column(
            DateColumn, QStringLiteral("date"), QStringLiteral("#218"), 139, GridColumn::Kind::Date)
             << column(ListColumn, QStringLiteral("listname"), listCaption, 180, GridColumn::Kind::Text)
             << column(
                    TitleColumn, QStringLiteral("title"), QStringLiteral("#14"), 180, GridColumn::Kind::Text);
        GridColumn icon =
            column(CompleteColumn, QStringLiteral("complete"), QString(), 22, GridColumn::Kind::Icon);
        icon.resizable = false;
        cols << icon;
        for (int i = 0; i < 3; ++i) {
            cols[i].focusable = false;
        }
    } else {
        cols << column(DateColumn, QStringLiteral("date"), QStringLiteral("#218"), 93, GridColumn::Kind::Date)
             << column(ListColumn, QStringLiteral("listname"), listCaption, 53, GridColumn::Kind::Text)
             << column(
                    TitleColumn, QStringLiteral("title"), QStringLiteral("#220"), 95, GridColumn::Kind::Text);
    }
    setColumns(cols);
    model()->setTable(QStringLiteral("history_mailings"), QStringLiteral("ID"));
    model()->setSortKeys({GridSortKey{DateColumn, Qt::DescendingOrder}});
    // The first read brings one screen of keys with their values (the grid tells the model its
    // height); the rest follows from the event loop.
    if (kind == HistoryPage) {
        // The resume mark from the values the row was read with: a paint runs no query.
        const int completeAt = 3;
        model()->setRowRoleHook(
            [completeAt](const QVector<QVariant>& values, int column, int role) -> QVariant {
                if (column != CompleteColumn) {
                    return QVariant();
                }
                if (role == Qt::DecorationRole) {
                    return HistoryIcons::icon(GridEX1_FetchIcon(values.value(completeAt)));
                }
                return QVariant();
            });
    }
    groupByBox()->hide();
    tableView()->horizontalHeader()->setSectionsMovable(false);
    tableView()->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    tableView()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setColumnAutoResize(true);
    // A double click below the last row counts as well: the view itself reports only those on a row.
    tableView()->viewport()->installEventFilter(this);
}

int MailingsGrid::GridEX1_FetchIcon(const QVariant& complete)
{
    // A complete mailing shows no icon; an unfinished one (or one whose value could not be read)
    // the resume mark.
    return complete.toLongLong() != 0 ? HistoryIcons::None : HistoryIcons::ResumeMark;
}

bool MailingsGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tableView()->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* me = static_cast<QMouseEvent*>(event);
        if (!tableView()->indexAt(me->position().toPoint()).isValid()) {
            Q_EMIT DblClick();
        }
    }
    return GroupingGrid::eventFilter(watched, event);
}

void MailingsGrid::setDatabase(vdb::Database* db)
{
    model()->setDatabase(db);
}

void MailingsGrid::setAddressFilter(const QString& email)
{
    if (email.isEmpty()) {
        model()->setFilter(QString(), {});
        return;
    }
    // The address as the contact holds it, passed as a value; the recipients' index on the address
    // (without regard to case) finds the mailings.
    model()->setFilter(
        QStringLiteral("ID IN (SELECT IDmailing FROM history_addresses WHERE email = ? COLLATE NOCASE)"),
        {email});
}

void MailingsGrid::reload()
{
    // The first row becomes current whatever row was current before: no search for the old one.
    tableView()->selectionModel()->clear();
    model()->refetch();
    setCurrentRow(0);
}

std::optional<bool> MailingsGrid::completeOfRow(int row) const
{
    const qint64 di = model()->dataIndexOfRow(row);
    if (m_kind != HistoryPage || di < 0 || model()->isMissing(di)) {
        return std::nullopt;
    }
    const QVariant v = model()->value(di, CompleteColumn);
    if (!v.isValid()) {
        return std::nullopt;
    }
    return v.toLongLong() != 0;
}
