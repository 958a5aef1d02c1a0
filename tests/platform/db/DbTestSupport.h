#pragma once

// Small helpers shared by the database layer's tests.

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "Database.h"

namespace dbtest {

inline QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}

// A small list-like database: a table with AUTOINCREMENT ids, an index, a second table and a
// schema version, so that a conversion has something of each kind to carry over.
inline void fillSample(vdb::Database& db, int rows)
{
    db.execScript(
        QStringLiteral("CREATE TABLE lists (ID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT);"
                       "CREATE TABLE addresses (ID INTEGER PRIMARY KEY AUTOINCREMENT, listID INTEGER, "
                       "  name TEXT, email TEXT, notes TEXT);"
                       "CREATE INDEX ix_listID ON addresses(listID);"
                       "PRAGMA user_version = 1016;"));
    vdb::Transaction tx(db);
    db.exec(QStringLiteral("INSERT INTO lists (name) VALUES (?)"), {QStringLiteral("first")});
    db.exec(QStringLiteral("INSERT INTO lists (name) VALUES (?)"), {QStringLiteral("gone")});
    db.exec(QStringLiteral("DELETE FROM lists WHERE name = ?"), {QStringLiteral("gone")});
    vdb::Statement ins =
        db.prepare(QStringLiteral("INSERT INTO addresses (listID, name, email, notes) VALUES (?, ?, ?, ?)"));
    for (int i = 0; i < rows; ++i) {
        ins.bind(1, 1)
            .bind(2, QStringLiteral("Name %1").arg(i))
            .bind(3, QStringLiteral("user%1@example.org").arg(i))
            .bind(4, QStringLiteral("O'Neil \"%1\"").arg(i));
        ins.exec();
    }
    tx.commit();
}

inline qint64 count(vdb::Database& db, const QString& table)
{
    return db.scalar(QStringLiteral("SELECT count(*) FROM ") + table).toLongLong();
}

struct ToolResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The stock sqlite3 command-line tool (not SQLCipher's), with an argument list.
inline ToolResult runSqlite3(const QString& path, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/sqlite3"), QStringList{QStringLiteral("-batch"), path, sql});
    ToolResult r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

}  // namespace dbtest
