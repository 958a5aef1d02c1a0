#pragma once

// The column definitions of one table as its CREATE statement holds them, so that the schema
// upgrade can change what SQLite's ALTER TABLE cannot (a column's type or default) by rebuilding
// the table with the same columns, rows, indexes and AUTOINCREMENT counter.

#include <QString>
#include <QStringList>

namespace vdb {
class Database;
}

class TableDefinition
{
public:
    // Reads the table's definition; throws vdb::DbError when the table does not exist.
    static TableDefinition read(vdb::Database& db, const QString& table);

    QString table() const { return m_table; }
    QStringList columnNames() const;
    bool hasColumn(const QString& column) const { return indexOf(column) >= 0; }
    // The whole definition of a column ("email TEXT COLLATE NOCASE"); empty when absent.
    QString definition(const QString& column) const;
    // The declared type ("VARCHAR(50)", "INTEGER"); empty when none.
    QString declaredType(const QString& column) const;
    // The default expression as written, without DEFAULT; empty when none.
    QString defaultExpression(const QString& column) const;

    // The desktop engine's defined size of a column: the width of a text column (a text column
    // without a width counts as unlimited), the bytes of a number, 0 when unknown.
    int definedSize(const QString& column) const;

    void setDefinition(const QString& column, const QString& definition);
    // Replaces (or adds) the column's DEFAULT clause; an empty `expression` removes it.
    void setDefault(const QString& column, const QString& expression);

    // Rebuilds the table under its name with the current definitions, copying the rows of every
    // column that still exists. Call it inside a transaction.
    void rebuild(vdb::Database& db) const;

    // Makes an empty table `name` with the same column definitions.
    void createCopy(vdb::Database& db, const QString& name) const;

    static QString quote(const QString& identifier);

private:
    int indexOf(const QString& column) const;
    QString m_table;
    QStringList m_items;  // column definitions and table constraints, in order
    QStringList m_originalColumns;
};
