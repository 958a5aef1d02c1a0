/*
 * Builds the contact grid's columns anew on each call. The display order is a separate list
 * matched to them by place, so adding or moving a column in one means changing the other. Field
 * lookup searches a freshly built list.
 */
#include "ContactGridColumns.h"

namespace ContactGridColumns {

QVector<GridColumn> design()
{
    using Kind = GridColumn::Kind;
    QVector<GridColumn> cols;
    // The returned pointer holds only until the next append, which may move the vector's storage.
    auto text = [&cols](int index, const QString& field, int width, int maxLength) {
        cols << GridColumn::bound(index, field, field, width, Kind::Text, maxLength);
        return &cols.last();
    };
    cols << GridColumn{
        .index = Enabled, .field = "enabled", .width = 17, .kind = Kind::Check, .resizable = false};
    GridColumn* email = text(Email, "email", 59, MaxText);
    email->countInFooter = true;
    email->cardTitle = true;
    text(Name, "name", 34, MaxText);
    text(4, "info1", 30, MaxText);
    text(5, "info2", 30, MaxText);
    // info3 gets index 6 and info8 gets 11, just below Active.
    for (int i = 3; i <= 8; ++i) {
        text(3 + i, QStringLiteral("info%1").arg(i), 26, MaxText);
    }
    cols << GridColumn{.index = Active,
        .field = "active",
        .width = 17,
        .kind = Kind::Icon,
        .editable = false,
        .resizable = false,
        .focusable = false};
    cols << GridColumn{.index = HasNotes,
        .field = "hasnotes",
        .width = 22,
        .kind = Kind::Icon,
        .resizable = false,
        .customEdit = true};
    cols << GridColumn{.index = SubscrDate, .field = "subscrdate", .width = 26, .kind = Kind::Date};
    // info9 has no typing limit at design; the update rule still cuts what is stored.
    text(15, "info9", 26, 0);
    // The offset grows from 3 to 6 because indexes 12 to 14 are not info fields: info10 gets 16.
    for (int i = 10; i <= 13; ++i) {
        text(6 + i, QStringLiteral("info%1").arg(i), 26, MaxText);
    }
    return cols;
}

// Index 15 (info9) maps to 12, right after info8 at 11.
QVector<int> designPositions()
{
    // Index:              1  2  3  4  5  6  7  8  9  10 11 12 13  14  15  16  17  18  19
    return QVector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 18, 17, 12, 13, 14, 15, 16};
}

QString fieldOf(int index)
{
    for (const GridColumn& c : design()) {
        if (c.index == index) {
            return c.field;
        }
    }
    return QString();
}

}  // namespace ContactGridColumns
