#pragma once

// The two statements of the query builder, apart from its window. Columns and operators come from
// the fixed tables below, never from typed text; every typed value and the list ID are bound.
//
//   rest      (only with "the opposite on the rest"): the action's column set to the opposite
//             value on every contact of the list;
//   matching  the action's column set to the action's value on the contacts of the list that
//             meet the conditions (joined by AND or OR, as one group inside the list).
//
// Comparisons are text comparisons. Without the case option the column is upper-cased by the
// database (UCASE) and the value by the program; with it, nothing is upper-cased and the
// comparison is made on character codes (the columns by themselves ignore case). "Contains" is
// the Like comparison with * before and after the value, so wildcards typed in the value (* ? #
// [ ]) keep their meaning; every other character, quotes included, stands for itself. A column
// without a value meets neither a condition nor its negation.

#include <QString>
#include <QStringList>

#include <array>

#include "ContactCommands.h"

namespace QueryBuilderStatements {

// Field list positions: 0 none, 1 email, 2 name, 3..15 info1..info13, 16 notes.
inline constexpr int FieldPositions = 17;
QString columnOfField(int position);
// Operator list positions: 0 none, 1 equals, 2 not equals, 3 contains, 4 not contains, 5 >, 6 >=,
// 7 <, 8 <=.
inline constexpr int OperatorPositions = 9;

// Actions: 0 enable, 1 disable, 2 subscribe, 3 unsubscribe.
enum Action { Enable = 0, Disable = 1, Subscribe = 2, Unsubscribe = 3 };
// The action that undoes `a`.
Action opposite(Action a);

struct Row
{
    int field = -1;  // -1: no selection
    int op = -1;  // -1: no selection
    QString value;  // as typed, not trimmed
};

struct Inputs
{
    int listId = 0;
    std::array<Row, 5> rows;
    bool caseSensitive = false;
    bool orJoin = false;
    Action action = Enable;
    bool oppositeOnRest = false;
};

struct Result
{
    ContactCommands::BoundStatement rest;
    ContactCommands::BoundStatement matching;
};

// MakeQueryText. When no row has an operator (and a field), both statements are empty.
Result build(const Inputs& in);

// The list ID as the hidden box holds it: the leading number of the text, 0 when there is none.
int listIdFromText(const QString& text);

}  // namespace QueryBuilderStatements
