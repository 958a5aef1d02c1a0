/*
 * Builds the SQL of a contact search and runs it, either stepping through one list or collecting
 * the matches of many. condition() supplies the test with its bound values, and gridOrder() turns
 * the grid's sort keys into terms that orderBy() makes into a total order. step() gathers the
 * matching IDs first and then walks the record source, so the position comes from the grid's order
 * and the matching from the condition. allLists() puts both into a single statement.
 */
#include "ContactSearch.h"

#include <QSet>

#include <limits>

#include "Database.h"
#include "LazySqlModel.h"
#include "SqlFunctions.h"

namespace ContactSearch {

const QStringList& allFields()
{
    static const QStringList fields = [] {
        QStringList f{QStringLiteral("email"), QStringLiteral("name")};
        for (int i = 1; i <= 13; ++i) {
            f << QStringLiteral("info%1").arg(i);
        }
        f << QStringLiteral("notes");
        return f;
    }();
    return fields;
}

QString fieldOfEntry(int entry)
{
    // Entry 0 is "all fields", so the column index is one less than the entry: entry 5 reads index
    // 4, info3.
    return entry >= 1 && entry < FieldEntries ? allFields().at(entry - 1) : QString();
}

Condition condition(const QString& text, int entry, bool exact, bool caseSensitive)
{
    QString test;
    QVariant value;
    if (exact && caseSensitive) {
        // The columns compare without regard to case by themselves; the option asks for codes.
        test = QStringLiteral("%1 = ? COLLATE BINARY");
        value = text;
    } else if (exact) {
        test = QStringLiteral("UCASE(%1) = ?");
        value = vdb::upperCase(text);
    } else if (caseSensitive) {
        test = QStringLiteral("instr(%1, ?) > 0");
        value = text;
    } else {
        // The pattern is the first argument and the column the second. Typing ross looks for
        // *ross*, and wildcards typed by the user keep their effect.
        test = QStringLiteral("JETLIKE(?, %1)");
        value = QStringLiteral("*") + text + QStringLiteral("*");
    }
    Condition c;
    const QStringList fields = entry == AllFields ? allFields() : QStringList{fieldOfEntry(entry)};
    QStringList terms;
    for (const QString& f : fields) {
        if (f.isEmpty()) {
            continue;
        }
        // Only a column name from the fixed list enters the SQL; the typed text stays in values,
        // once per term. Searching all fields therefore gives 16 terms and 16 values.
        terms << test.arg(f);
        c.values.push_back(value);
    }
    // A typed text that names no field: nothing can match.
    c.sql = terms.isEmpty() ? QStringLiteral("0")
                            : QStringLiteral("(") + terms.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    // The parentheses keep the OR terms together when a caller puts "listID = ? AND" in front;
    // without them, matches from other lists would get through.
    return c;
}

QVector<SortTerm> gridOrder(const LazySqlModel& model)
{
    QVector<SortTerm> terms;
    for (const GridSortKey& k : model.sortKeys()) {
        const GridColumn* c = model.columnByIndex(k.column);
        // A sort key without a column or a field has nothing to name in SQL, so it is left out and
        // the later keys move up.
        if (!c || c->field.isEmpty()) {
            continue;
        }
        SortTerm t;
        // The grid sorts text without regard to case; the search steps in the same order.
        t.expression =
            c->kind == GridColumn::Kind::Text ? c->field + QStringLiteral(" COLLATE NOCASE") : c->field;
        t.descending = k.order == Qt::DescendingOrder;
        terms.append(t);
    }
    return terms;
}

QString orderBy(const QVector<SortTerm>& terms)
{
    QStringList parts;
    for (const SortTerm& t : terms) {
        parts << t.expression + (t.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    }
    // Contacts with equal sort values would otherwise have no fixed order, and stepping could skip
    // or repeat one. Sorting by email downwards gives "email COLLATE NOCASE DESC, ID ASC".
    parts << QStringLiteral("ID ASC");
    return parts.join(QStringLiteral(", "));
}

QString recordSource(const QString& gridRecordSource, const QVector<SortTerm>& terms)
{
    // The ORDER BY is simply appended, so the record source passed in must not end in one of its
    // own.
    return gridRecordSource + QStringLiteral(" ORDER BY ") + orderBy(terms);
}

QString listRecordSource(int listId)
{
    return QStringLiteral("SELECT * FROM addresses WHERE listID = %1").arg(listId);
}

qint64 step(vdb::Database& db, int listId, const Condition& cond, const QString& recordSource, Step how,
    qint64 fromId)
{
    // The list's matches, by one query on the condition; then one pass over the record source,
    // each row looked up among them.
    QSet<qint64> matches;
    {
        vdb::Statement st =
            db.prepare(QStringLiteral("SELECT ID FROM addresses WHERE listID = ? AND %1").arg(cond.sql));
        st.bind(1, qint64(listId));
        for (size_t i = 0; i < cond.values.size(); ++i) {
            // Parameter 1 is the list ID and binding counts from 1, so value 0 goes to parameter
            // 2.
            st.bind(int(i) + 2, cond.values[i]);
        }
        while (st.next()) {
            matches.insert(st.integer(0));
        }
    }
    if (matches.isEmpty()) {
        return 0;
    }
    // Without a starting contact there is no position to step from, so either direction becomes a
    // search for the first match.
    const bool first = how == Step::First || fromId <= 0;
    vdb::Statement st = db.prepare(recordSource);
    const int idColumn = st.columnIndex(QStringLiteral("ID"));
    if (idColumn < 0) {
        throw vdb::DbError(1, 3265, QStringLiteral("the record source has no ID column"));
    }
    bool passed = false;
    qint64 lastMatch = 0;
    while (st.next()) {
        const qint64 id = st.integer(idColumn);
        const bool match = matches.contains(id);
        if (first) {
            if (match) {
                return id;
            }
        } else if (how == Step::Next) {
            // The test comes before passed is set, so the starting contact never returns itself.
            // With rows 7, 3, 9, 5 and matches 3 and 5, Next from 3 passes 9 and returns 5; the
            // starting contact need not be a match.
            if (passed && match) {
                return id;
            }
            if (id == fromId) {
                passed = true;
            }
        } else {
            if (id == fromId) {
                // lastMatch holds the nearest match above the starting contact, or 0 if there was
                // none: in the same rows, Previous from 5 returns 3.
                return lastMatch;
            }
            if (match) {
                lastMatch = id;
            }
        }
    }
    if (!first && !passed && how == Step::Next) {
        // The contact left the list meanwhile: start from the top.
        st.reset();
        // The repeated call uses Step::First, which cannot come back to this branch, so it
        // recurses only once.
        return step(db, listId, cond, recordSource, Step::First, 0);
    }
    return 0;
}

qint64 step(vdb::Database& db, int listId, const Condition& cond, const QVector<SortTerm>& terms, Step how,
    qint64 fromId)
{
    return step(db, listId, cond, recordSource(listRecordSource(listId), terms), how, fromId);
}

std::vector<Match> allLists(vdb::Database& db, const Condition& cond, const QVector<SortTerm>& terms,
    const QHash<int, QString>& listNames)
{
    std::vector<Match> out;
    if (listNames.isEmpty()) {
        return out;
    }
    // The list ID leads the order, so the matches of one list stay together and the grid's terms
    // sort within it.
    QVector<SortTerm> order{SortTerm{QStringLiteral("listID"), false}};
    order += terms;
    vdb::Statement st =
        db.prepare(QStringLiteral("SELECT ID, listID, email FROM addresses WHERE %1 ORDER BY %2")
                       .arg(cond.sql, orderBy(order)));
    st.bindAll(cond.values);
    while (st.next()) {
        const qint64 listId = st.integer(1);
        // The range is checked before the ID is narrowed to int; 4294967297 could otherwise turn
        // into 1 and pass for another list.
        if (listId <= 0 || listId > std::numeric_limits<int>::max() || !listNames.contains(int(listId))) {
            continue;  // a list the picker does not show
        }
        out.push_back(Match{st.integer(0), int(listId), st.text(2)});
    }
    return out;
}

}  // namespace ContactSearch
