/*
 * Takes a table's CREATE statement apart into column definitions and constraints, lets callers
 * change them as text, and writes the table anew from the result. read() cuts the stored SQL into
 * items and remembers the column names it found. The look-ups and setters then work on the items
 * alone, and the database stays as it was until rebuild() runs. rebuild() compares the remembered
 * names with the present ones to learn which columns it can copy.
 */
#include "TableDefinition.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <climits>

#include "Database.h"

namespace {

// Splits the text between the outer parentheses at the commas that stand outside parentheses
// and quotes.
QStringList splitItems(const QString& body)
{
    // A quoted stretch is copied unread, so "a TEXT DEFAULT 'x,y', b DECIMAL(10,2)" gives two
    // items and not four. A doubled quote closes the stretch and opens it again at once, which
    // comes to the same.
    QStringList items;
    QString cur;
    int depth = 0;
    QChar quote;
    for (int i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        if (!quote.isNull()) {
            cur += c;
            if (c == quote) {
                quote = QChar();
            }
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            quote = c;
        } else if (c == QLatin1Char('[')) {
            quote = QLatin1Char(']');
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            items << cur.trimmed();
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!cur.trimmed().isEmpty()) {
        items << cur.trimmed();
    }
    return items;
}

// The name at the start of a definition, unquoted, and where the rest begins.
QString leadingName(const QString& def, int* restAt)
{
    if (def.isEmpty()) {
        *restAt = 0;
        return QString();
    }
    const QChar first = def.at(0);
    QChar close;
    if (first == QLatin1Char('"') || first == QLatin1Char('`')) {
        close = first;
    } else if (first == QLatin1Char('[')) {
        close = QLatin1Char(']');
    }
    if (!close.isNull()) {
        QString name;
        int i = 1;
        for (; i < def.size(); ++i) {
            if (def.at(i) == close) {
                // A doubled closing quote stands for one character of the name: "a""b" TEXT gives
                // a"b, with the rest beginning at 6. Brackets have no such escape.
                if (close != QLatin1Char(']') && i + 1 < def.size() && def.at(i + 1) == close) {
                    name += close;
                    ++i;
                    continue;
                }
                break;
            }
            name += def.at(i);
        }
        *restAt = i + 1;
        return name;
    }
    int i = 0;
    while (i < def.size() && !def.at(i).isSpace()) {
        ++i;
    }
    *restAt = i;
    return def.left(i);
}

// A column may still be called unique_id, as the underscore leaves no word boundary after UNIQUE,
// and a quoted "check" begins with its quote and so counts as a column.
bool isConstraint(const QString& item)
{
    static const QRegularExpression re(QStringLiteral("^(CONSTRAINT|PRIMARY|UNIQUE|CHECK|FOREIGN)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(item).hasMatch();
}

// The leading blanks belong to the match, so that setDefault() leaves no gap where it takes the
// clause out. Group 1 is the expression alone, for defaultExpression().
const QRegularExpression& defaultClause()
{
    // DEFAULT followed by a parenthesised expression (one level of nesting), a quoted text or a
    // single token.
    static const QRegularExpression re(
        QStringLiteral("\\s*\\bDEFAULT\\s+(\\((?:[^()]|\\([^()]*\\))*\\)|'(?:[^']|'')*'|[^\\s,]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

}  // namespace

QString TableDefinition::quote(const QString& identifier)
{
    QString s = identifier;
    s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

TableDefinition TableDefinition::read(vdb::Database& db, const QString& table)
{
    const QVariant sql = db.scalar(
        QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"),
        {table});
    if (!sql.isValid() || sql.isNull()) {
        throw vdb::DbError(1, 3078, QStringLiteral("no table ") + table);
    }
    const QString text = sql.toString();
    const int open = text.indexOf(QLatin1Char('('));
    const int close = text.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close <= open) {
        throw vdb::DbError(1, 3000, QStringLiteral("unreadable definition of ") + table);
    }
    TableDefinition def;
    def.m_table = table;
    def.m_items = splitItems(text.mid(open + 1, close - open - 1));
    // Taken before a setter can run, because rebuild() may select only columns the stored table
    // has.
    def.m_originalColumns = def.columnNames();
    return def;
}

QStringList TableDefinition::columnNames() const
{
    QStringList names;
    for (const QString& item : m_items) {
        if (!isConstraint(item)) {
            int rest = 0;
            names << leadingName(item, &rest);
        }
    }
    return names;
}

// Answers a place in m_items, which counts the constraints too, so it is not a place in
// columnNames(). Names compare without case, as SQLite compares them.
int TableDefinition::indexOf(const QString& column) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (isConstraint(m_items.at(i))) {
            continue;
        }
        int rest = 0;
        if (leadingName(m_items.at(i), &rest).compare(column, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

QString TableDefinition::definition(const QString& column) const
{
    const int i = indexOf(column);
    return i < 0 ? QString() : m_items.at(i);
}

// Collects words until one that opens a column constraint, or a width in parentheses, ends the
// type: "n VARCHAR (50) NOT NULL" gives "VARCHAR(50)" and "x DOUBLE PRECISION DEFAULT 0" gives
// "DOUBLE PRECISION".
QString TableDefinition::declaredType(const QString& column) const
{
    const int i = indexOf(column);
    if (i < 0) {
        return QString();
    }
    int rest = 0;
    leadingName(m_items.at(i), &rest);
    const QString tail = m_items.at(i).mid(rest).trimmed();
    static const QRegularExpression stop(
        QStringLiteral(
            "^(CONSTRAINT|PRIMARY|NOT|NULL|UNIQUE|CHECK|DEFAULT|COLLATE|REFERENCES|AS|GENERATED)$"),
        QRegularExpression::CaseInsensitiveOption);
    QString type;
    int pos = 0;
    while (pos < tail.size()) {
        while (pos < tail.size() && tail.at(pos).isSpace()) {
            ++pos;
        }
        if (pos < tail.size() && tail.at(pos) == QLatin1Char('(')) {
            const int end = tail.indexOf(QLatin1Char(')'), pos);
            if (end < 0) {
                break;
            }
            type += tail.mid(pos, end - pos + 1);
            pos = end + 1;
            break;
        }
        int end = pos;
        while (end < tail.size() && (tail.at(end).isLetterOrNumber() || tail.at(end) == QLatin1Char('_'))) {
            ++end;
        }
        const QString word = tail.mid(pos, end - pos);
        // An empty word means a character that cannot belong to a type; without this exit the
        // position would never move on.
        if (word.isEmpty() || stop.match(word).hasMatch()) {
            break;
        }
        if (!type.isEmpty()) {
            type += QLatin1Char(' ');
        }
        type += word;
        pos = end;
    }
    return type;
}

QString TableDefinition::defaultExpression(const QString& column) const
{
    const QRegularExpressionMatch m = defaultClause().match(definition(column));
    if (!m.hasMatch()) {
        return QString();
    }
    QString e = m.captured(1);
    if (e.startsWith(QLatin1Char('(')) && e.endsWith(QLatin1Char(')'))) {
        e = e.mid(1, e.size() - 2).trimmed();
    }
    return e;
}

// The order of the tests matters: TINYINT, SMALLINT and BIGINT all contain INT and must be caught
// before the general test answers 4. VARCHAR(50) gives 50 and plain TEXT gives INT_MAX; an absent
// column has an empty type and ends at 0.
int TableDefinition::definedSize(const QString& column) const
{
    const QString type = declaredType(column).toUpper();
    static const QRegularExpression width(QStringLiteral("\\(\\s*(\\d+)"));
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("TEXT"))
        || type.contains(QLatin1String("CLOB"))) {
        const QRegularExpressionMatch m = width.match(type);
        return m.hasMatch() ? m.captured(1).toInt() : INT_MAX;
    }
    if (type.contains(QLatin1String("TINYINT")) || type.contains(QLatin1String("BIT"))
        || type.contains(QLatin1String("BOOL")) || type.contains(QLatin1String("BYTE"))) {
        return 1;
    }
    if (type.contains(QLatin1String("SMALLINT")) || type == QLatin1String("SHORT")) {
        return 2;
    }
    if (type.contains(QLatin1String("BIGINT"))) {
        return 8;
    }
    if (type.contains(QLatin1String("INT")) || type == QLatin1String("LONG")) {
        return 4;
    }
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("DOUB"))
        || type.contains(QLatin1String("FLOA")) || type.contains(QLatin1String("DATE"))
        || type.contains(QLatin1String("TIME"))) {
        return 8;
    }
    return 0;
}

void TableDefinition::setDefinition(const QString& column, const QString& definition)
{
    const int i = indexOf(column);
    if (i < 0) {
        m_items << definition;
    } else {
        m_items[i] = definition;
    }
}

void TableDefinition::setDefault(const QString& column, const QString& expression)
{
    const int i = indexOf(column);
    if (i < 0) {
        return;
    }
    QString def = m_items.at(i);
    // The old clause goes first and the new one is put at the end: "n INTEGER DEFAULT 0 NOT NULL"
    // with 5 becomes "n INTEGER NOT NULL DEFAULT (5)". The parentheses let the expression be a
    // function call, which SQLite refuses bare.
    def.remove(defaultClause());
    if (!expression.isEmpty()) {
        def += QStringLiteral(" DEFAULT (") + expression + QLatin1Char(')');
    }
    m_items[i] = def;
}

// Makes the new table beside the old one, copies the rows, drops the old one and takes over its
// name. From the DROP to the RENAME the rows exist only under the temporary name, so a break there
// without a transaction would leave the table missing.
void TableDefinition::rebuild(vdb::Database& db) const
{
    QString tmp;
    do {
        // The copy's name, as the desktop program named its temporary fields.
        tmp = QStringLiteral("temp%1").arg(
            QRandomGenerator::global()->bounded(100000), 5, 10, QLatin1Char('0'));
    } while (db.tableExists(tmp));

    // Dropping the table drops its indexes and its counter as well, so both are read beforehand.
    // Indexes without SQL are those SQLite makes for UNIQUE and PRIMARY KEY; CREATE TABLE brings
    // them back by itself.
    std::vector<QString> indexes;
    {
        vdb::Statement st = db.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' "
                                                      "AND tbl_name = ? COLLATE NOCASE AND sql IS NOT NULL"));
        st.bind(1, m_table);
        while (st.next()) {
            indexes.push_back(st.text(0));
        }
    }
    const QVariant seq = db.tableExists(QStringLiteral("sqlite_sequence"))
        ? db.scalar(
            QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ? COLLATE NOCASE"), {m_table})
        : QVariant();

    db.exec(QStringLiteral("CREATE TABLE ") + quote(tmp) + QStringLiteral(" (")
        + m_items.join(QStringLiteral(", ")) + QLatin1Char(')'));
    // A column added since read() is left out of the copy and takes its default; a removed one is
    // simply not selected.
    QStringList common;
    const QStringList now = columnNames();
    for (const QString& c : m_originalColumns) {
        if (now.contains(c, Qt::CaseInsensitive)) {
            common << quote(c);
        }
    }
    if (!common.isEmpty()) {
        const QString cols = common.join(QStringLiteral(", "));
        db.exec(QStringLiteral("INSERT INTO ") + quote(tmp) + QStringLiteral(" (") + cols
            + QStringLiteral(") SELECT ") + cols + QStringLiteral(" FROM ") + quote(m_table));
    }
    db.exec(QStringLiteral("DROP TABLE ") + quote(m_table));
    db.exec(QStringLiteral("ALTER TABLE ") + quote(tmp) + QStringLiteral(" RENAME TO ") + quote(m_table));
    for (const QString& sql : indexes) {
        db.exec(sql);
    }
    // The copy raises the counter only to the highest ID present: with rows up to 7 and an old
    // counter of 12, the next ID would be 8, and MAX keeps 12. Where no counter row exists to
    // update, the old value is inserted.
    if (seq.isValid() && !seq.isNull()) {
        // Keep the counter, so IDs of deleted rows are never handed out again.
        if (db.exec(
                QStringLiteral("UPDATE sqlite_sequence SET seq = MAX(seq, ?) WHERE name = ?"), {seq, m_table})
            == 0) {
            db.exec(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"), {m_table, seq});
        }
    }
}

// Constraints come along, but neither rows nor the indexes made by separate statements.
void TableDefinition::createCopy(vdb::Database& db, const QString& name) const
{
    db.exec(QStringLiteral("CREATE TABLE ") + quote(name) + QStringLiteral(" (")
        + m_items.join(QStringLiteral(", ")) + QLatin1Char(')'));
}
