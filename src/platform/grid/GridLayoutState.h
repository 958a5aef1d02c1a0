#pragma once

// Everything of a grid's arrangement that a layout file keeps: per column its display position,
// width, visibility and captions; the sort keys; the groups; the view; the totals mode; the
// group-by box text; the font; the number of frozen columns.

#include <QString>
#include <QVector>

#include "GridColumn.h"

struct GridLayoutState
{
    struct Column
    {
        int index = 0;  // design index
        int position = 0;  // display position, 0 = leftmost
        int width = 0;
        bool visible = true;
        QString caption;
        QString emptyGroupCaption;
    };

    QVector<Column> columns;
    QVector<GridSortKey> sortKeys;
    QVector<GridSortKey> groups;
    int view = 0;  // 0 table, 1 card
    int totalsMode = 0;  // 0 none, 2 group footers with totals
    int frozenColumns = 0;
    QString groupByBoxInfoText;
    QString fontFamily;
    double fontPointSize = 0;
};
