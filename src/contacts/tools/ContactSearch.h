#pragma once

// What the contact search window asks of list.db, apart from the window: the condition of one
// search, the order of the contact grid, stepping through the matches of one list in that order,
// and the matches of all lists.
//
// The search text is always a bound value. How the two options compare a field with it:
//   exact, case-sensitive      field = text COLLATE BINARY         (character codes)
//   exact, any case            UCASE(field) = upper-cased text     (Unicode upper case)
//   contains, case-sensitive   instr(field, text) > 0              (character codes)
//   contains, any case         field Like "*" & text & "*"         (Unicode case folding)
// Only the last one knows wildcards, those of the Like comparison: * ? # and [ ]. Every other
// character, quotes, % and _ included, stands for itself; % and _ are ordinary characters of the
// Like comparison too. A field without a value never matches.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <vector>

#include "GridColumn.h"

class LazySqlModel;

namespace vdb {
class Database;
}

namespace ContactSearch {

// Field picker entries: 0 all fields, 1 email, 2 name, 3..15 info1..info13, 16 notes.
inline constexpr int AllFields = 0;
inline constexpr int FieldEntries = 17;
// The column of picker entry 1..16; "" for 0 or anything else.
QString fieldOfEntry(int entry);
// The columns that "all fields" tests, in the order of the picker.
const QStringList& allFields();

struct Condition
{
    QString sql;
    std::vector<QVariant> values;
};

// MakeQueryTextNew: the test of `entry`'s field (or of every field, joined by OR) against `text`.
Condition condition(const QString& text, int entry, bool exact, bool caseSensitive);

// One sort term of the grid: an expression of a contact column and its direction.
struct SortTerm
{
    QString expression;
    bool descending = false;
};
// MakeQueryOrder: the terms of the grid's sort keys, in key order, compared as the grid compares
// them (text without regard to case). Grouping does not enter the order.
QVector<SortTerm> gridOrder(const LazySqlModel& model);
// "t1 ASC, t2 DESC, ..., ID ASC": the terms and then the contact ID, which breaks every tie.
QString orderBy(const QVector<SortTerm>& terms);

// MakeQueryRecordsource: the statement of the contacts the grid shows, in the grid's order: the
// grid's record source followed by " ORDER BY ", the sort terms and the contact ID. The ID stands
// there without sort keys too: the grid then shows the contacts by ID, and the statement says so
// rather than leave the order to the database.
QString recordSource(const QString& gridRecordSource, const QVector<SortTerm>& terms);
// The grid's record source of list `listId`.
QString listRecordSource(int listId);

enum class Step { First, Next, Previous };

// The match of list `listId` to go to, in the order of `recordSource` (a statement of the list's
// contacts with their ID column): the first one, or the next or the previous one after the contact
// `fromId` (First when `fromId` is not in the list). 0 when there is none. Throws vdb::DbError.
qint64 step(vdb::Database& db, int listId, const Condition& cond, const QString& recordSource, Step how,
    qint64 fromId);
// The same in the order `terms` of the list's record source.
qint64 step(vdb::Database& db, int listId, const Condition& cond, const QVector<SortTerm>& terms, Step how,
    qint64 fromId);

// One match of an all-lists search.
struct Match
{
    qint64 id = 0;
    int listId = 0;
    QString email;
};
// The matches of all lists whose ID is a key of `listNames`, by list ID, then by `terms`, then by
// contact ID. Throws vdb::DbError.
std::vector<Match> allLists(vdb::Database& db, const Condition& cond, const QVector<SortTerm>& terms,
    const QHash<int, QString>& listNames);

}  // namespace ContactSearch
