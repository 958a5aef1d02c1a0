#pragma once

// One column of a grouping grid as the program designs it. A column is named by its design index
// (1-based, the order of definition) everywhere; its display position is separate and may change.

#include <QString>
#include <QVariant>

#include <Qt>

struct GridColumn
{
    enum class Kind {
        Text,  // plain text, edited in a line editor
        Check,  // a 0/1 value shown and toggled as a check box
        Icon,  // an icon chosen by the grid's decoration hook; never edited in place
        Date,  // a date and time, shown in the locale's short format, edited with a picker
    };

    int index = 0;  // design index, 1-based
    QString field;  // bound column of the table (also the column key)
    QString caption{};
    int width = 60;  // design width in pixels (proportion under auto-resize)
    Kind kind = Kind::Text;
    bool editable = true;
    bool resizable = true;
    bool focusable = true;  // false: the cell never takes the keyboard focus
    bool customEdit = false;  // editing asks the owner (signal) instead of an in-place editor
    int maxLength = 0;  // 0: no typing limit
    bool countInFooter = false;  // the group footer shows the group's row count in this column
    bool cardTitle = false;  // in card view this column's value is the card's title
    bool visible = true;
    QString emptyGroupCaption{};  // group caption for rows whose value is empty

    // The column of design index `index` bound to `field`, headed `caption`, `width` pixels wide,
    // with the typing limit `maxLength`; everything else as above.
    static GridColumn bound(
        int index, const QString& field, const QString& caption, int width, Kind kind, int maxLength)
    {
        return GridColumn{.index = index,
            .field = field,
            .caption = caption,
            .width = width,
            .kind = kind,
            .maxLength = maxLength};
    }
};

// A sort key or a group: a column by design index and a direction.
struct GridSortKey
{
    int column = 0;
    Qt::SortOrder order = Qt::AscendingOrder;
    bool operator==(const GridSortKey& o) const { return column == o.column && order == o.order; }
};
