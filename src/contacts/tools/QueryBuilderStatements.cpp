/*
 * Turns the choices of the query builder into UPDATE statements with bound values. build()
 * collects one condition and one value per usable row in step, so the values stand in the order of
 * the question marks. Both statements write the same column, and the one in rest also covers the
 * contacts that match, so it has to run before matching or it would undo it.
 */
#include "QueryBuilderStatements.h"

#include <limits>

#include "ContactSearch.h"
#include "SqlFunctions.h"

namespace QueryBuilderStatements {

QString columnOfField(int position)
{
    // The same columns, in the same order, as the search window's field picker.
    return ContactSearch::fieldOfEntry(position);
}

Action opposite(Action a)
{
    switch (a) {
    case Enable:
        return Disable;
    case Disable:
        return Enable;
    case Subscribe:
        return Unsubscribe;
    case Unsubscribe:
        return Subscribe;
    }
    // Reached only by a value outside the enum.
    return Disable;
}

namespace {

QString actionColumn(Action a)
{
    return a == Enable || a == Disable ? QStringLiteral("enabled") : QStringLiteral("active");
}

int actionValue(Action a)
{
    return a == Enable || a == Subscribe ? 1 : 0;
}

}  // namespace

Result build(const Inputs& in)
{
    QStringList conditions;
    std::vector<QVariant> values;
    for (const Row& row : in.rows) {
        // A row without an operator or field adds neither condition nor value, so the two lists
        // stay equally long.
        if (row.op < 1 || row.op >= OperatorPositions) {
            continue;
        }
        const QString column = columnOfField(row.field);
        if (column.isEmpty()) {
            continue;
        }
        const QString c = in.caseSensitive ? column : QStringLiteral("UCASE(%1)").arg(column);
        const QString v = in.caseSensitive ? row.value : vdb::upperCase(row.value);
        // The columns compare without regard to case by themselves: with the case option the
        // comparison is made on character codes, as the option says.
        const QString cmp = in.caseSensitive ? QStringLiteral(" COLLATE BINARY") : QString();
        switch (row.op) {
        case 1:
            conditions << c + QStringLiteral(" = ?") + cmp;
            break;
        case 2:
            conditions << QStringLiteral("NOT (%1 = ?%2)").arg(c, cmp);
            break;
        case 3:
            conditions << QStringLiteral("JETLIKE(?, %1)").arg(c);
            break;
        case 4:
            conditions << QStringLiteral("NOT (JETLIKE(?, %1))").arg(c);
            break;
        case 5:
            conditions << c + QStringLiteral(" > ?") + cmp;
            break;
        case 6:
            conditions << c + QStringLiteral(" >= ?") + cmp;
            break;
        case 7:
            conditions << c + QStringLiteral(" < ?") + cmp;
            break;
        case 8:
            conditions << c + QStringLiteral(" <= ?") + cmp;
            break;
        }
        // For contains, ann typed without the case option is bound as *ANN*.
        values.emplace_back(row.op == 3 || row.op == 4 ? QStringLiteral("*") + v + QStringLiteral("*") : v);
    }
    Result r;
    // Without a condition rest stays empty too; otherwise a blank form would set the opposite
    // value on the whole list.
    if (conditions.isEmpty()) {
        return r;
    }
    const QString joiner = in.orJoin ? QStringLiteral(" OR ") : QStringLiteral(" AND ");
    const QString column = actionColumn(in.action);
    // The parentheses hold the OR inside the list: AND binds tighter, so without them a second
    // condition would reach contacts of other lists.
    r.matching.sql = QStringLiteral("UPDATE addresses SET %1 = %2 WHERE listID = ? AND (%3)")
                         .arg(column)
                         .arg(actionValue(in.action))
                         .arg(conditions.join(joiner));
    r.matching.values.emplace_back(qint64(in.listId));
    r.matching.values.insert(r.matching.values.end(), values.begin(), values.end());
    if (in.oppositeOnRest) {
        r.rest.sql = QStringLiteral("UPDATE addresses SET %1 = %2 WHERE listID = ?")
                         .arg(column)
                         .arg(actionValue(opposite(in.action)));
        r.rest.values.emplace_back(qint64(in.listId));
    }
    return r;
}

int listIdFromText(const QString& text)
{
    int i = 0;
    const QString t = text.trimmed();
    qint64 n = 0;
    // isDigit() also accepts digits of other scripts, for which subtracting '0' does not give the
    // digit's value; hence the limit to ASCII. "12abc" gives 12.
    while (i < t.size() && t.at(i).isDigit() && t.at(i).unicode() < 128) {
        n = n * 10 + (t.at(i).unicode() - '0');
        // Checked after each digit, so n itself cannot overflow: 2147483648 gives 0, the same as
        // no number.
        if (n > std::numeric_limits<int>::max()) {
            return 0;
        }
        ++i;
    }
    return int(n);
}

}  // namespace QueryBuilderStatements
