#pragma once

// What the history commands do to history.db and to the run files beside it, apart from any
// window: read one mailing, delete mailings with their recipients and run files, write the sent
// or unsent addresses of a mailing to a text file.
//
// `sent` is stored as exactly 0 or 1 (the schema's NOT NULL 0/1 column, 1 exactly when the
// recipient's outcome is sent), so the queries compare it with = and the index on
// (IDmailing, sent, email) gives both the rows and their order.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace vdb {
class Database;
}

struct HistoryMailing
{
    qint64 ID = 0;
    QString date;
    QString title;
    QString listname;
    QString listcode;
    QString pop3mail;
    bool complete = false;
};

class HistoryStore
{
public:
    // <dataFolder>/history and the run file <ID>.<extension> in it, as the run names them (RunFiles).
    static QString folder(const QString& dataFolder);
    static QString runFile(const QString& dataFolder, qint64 id, const QString& extension);
    // The run files of a mailing, in the order they are deleted.
    static const QStringList& runFileExtensions();
    // history.db of `dataFolder` opened read-only for a window of its own; nullptr when it cannot be
    // read, and the window then shows no mailing.
    static std::unique_ptr<vdb::Database> openForReading(const QString& dataFolder);

    // The mailing's row, or nothing when no such row exists (deleted by another user). Throws
    // vdb::DbError when the database fails.
    static std::optional<HistoryMailing> mailing(vdb::Database& db, qint64 id);

    struct DeleteResult
    {
        qint64 deleted = 0;  // mailings whose rows are gone
        QStringList failures;  // what could not be deleted (a row or a file), one line each
    };
    // Each mailing's row and its recipient rows in one transaction, then, after the commit, its
    // run files; a file already missing is no failure. Goes on with the next mailing after a
    // failure.
    static DeleteResult deleteMailings(
        vdb::Database& db, const QString& dataFolder, const std::vector<qint64>& ids);

    enum class Which { Sent, Unsent };
    // Writes one line per recipient row of the mailing (sent or not sent) holding its address,
    // in address order, each line ended by CR LF; a row that occurs twice is written twice. The
    // file is replaced only when every line was written. Returns the lines written, or -1 with
    // `error` set.
    static qint64 exportAddresses(
        vdb::Database& db, qint64 id, Which which, const QString& path, QString* error);

    // The recipients window's rows of one mailing: each distinct address of one outcome group in
    // address order. Bound: the mailing, `sent` (1 or 0), [the address to continue after,] the
    // row limit and the rows to skip.
    static QString recipientsPageSql(bool continued);
};
