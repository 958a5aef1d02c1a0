/*
 * Reads, deletes and exports the mailings of history.db, and removes the run files that go with
 * them. Nothing is kept between calls: the caller passes the open database or the data folder each
 * time, and file paths come from RunFiles. A mailing's rows are deleted before its files. A
 * DbError is turned into a result for the caller, except in mailing(), which lets it through.
 */
#include "HistoryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "Database.h"
#include "ReadColumns.h"
#include "RunFiles.h"
#include "StoreGlobals.h"

std::unique_ptr<vdb::Database> HistoryStore::openForReading(const QString& dataFolder)
{
    try {
        return vdb::Database::open(Store::historyDbPath(dataFolder), QString(), vdb::OpenMode::ReadOnly);
    } catch (const vdb::DbError&) {
        return nullptr;
    }
}

QString HistoryStore::folder(const QString& dataFolder)
{
    return RunFiles::historyFolder(dataFolder);
}

QString HistoryStore::runFile(const QString& dataFolder, qint64 id, const QString& extension)
{
    return RunFiles(dataFolder, id).path(extension);
}

const QStringList& HistoryStore::runFileExtensions()
{
    return RunFiles::extensions();
}

std::optional<HistoryMailing> HistoryStore::mailing(vdb::Database& db, qint64 id)
{
    vdb::Statement st = db.prepare(QStringLiteral(
        "SELECT ID, date, title, listname, listcode, pop3mail, complete FROM history_mailings WHERE ID = ?"));
    st.bind(1, id);
    if (!st.next()) {
        return std::nullopt;
    }
    HistoryMailing m;
    // Columns 0 to 5 of the SELECT fill these members in the order given, and column 6 is
    // `complete` below. A change to the column list must be made in all three places.
    vdb::readColumns(st, 0, m.ID, m.date, m.title, m.listname, m.listcode, m.pop3mail);
    m.complete = st.integer(6) != 0;
    return m;
}

HistoryStore::DeleteResult HistoryStore::deleteMailings(
    vdb::Database& db, const QString& dataFolder, const std::vector<qint64>& ids)
{
    DeleteResult result;
    for (qint64 id : ids) {
        try {
            vdb::Transaction tx(db, vdb::Transaction::Kind::Immediate);
            db.exec(QStringLiteral("DELETE FROM history_addresses WHERE IDmailing = ?"), {id});
            db.exec(QStringLiteral("DELETE FROM history_mailings WHERE ID = ?"), {id});
            tx.commit();
        } catch (const vdb::DbError& e) {
            // The rows stay, and so do the files that belong to them.
            result.failures << QStringLiteral("%1: %2").arg(id).arg(e.text());
            continue;
        }
        // Reached only after the commit. An ID without rows counts too, as the number of rows
        // removed is not looked at, and a file that stays adds a failure without lowering the
        // count: two IDs with one locked file give 2 deleted and one failure.
        ++result.deleted;
        for (const QString& ext : runFileExtensions()) {
            const QString path = runFile(dataFolder, id, ext);
            QFile file(path);
            if (file.exists() && !file.remove()) {
                result.failures << QStringLiteral("%1: %2").arg(
                    QDir::toNativeSeparators(path), file.errorString());
            }
        }
    }
    return result;
}

qint64 HistoryStore::exportAddresses(
    vdb::Database& db, qint64 id, Which which, const QString& path, QString* error)
{
    // QSaveFile writes to a temporary file, so each return before commit() leaves a file already
    // at `path` as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) {
            *error = file.errorString();
        }
        return -1;
    }
    qint64 lines = 0;
    try {
        vdb::Statement st = db.prepare(QStringLiteral(
            "SELECT email FROM history_addresses WHERE IDmailing = ? AND sent = ? ORDER BY email"));
        st.bind(1, id);
        st.bind(2, which == Which::Sent ? 1 : 0);
        QByteArray buffer;
        buffer.reserve(64 * 1024);
        while (st.next()) {
            buffer += st.text(0).toUtf8();
            buffer += "\r\n";
            ++lines;
            if (buffer.size() >= 60 * 1024) {
                // A short write ends the loop with the text still in the buffer. The file's error
                // then skips the last write and makes the check before commit() return -1,
                // whatever `lines` has reached.
                if (file.write(buffer) != buffer.size()) {
                    break;
                }
                buffer.clear();
            }
        }
        if (!buffer.isEmpty() && file.error() == QFileDevice::NoError) {
            file.write(buffer);
        }
    } catch (const vdb::DbError& e) {
        file.cancelWriting();
        if (error) {
            *error = e.text();
        }
        return -1;
    }
    // The result of the last write is not tested where it is made; its error shows here.
    if (file.error() != QFileDevice::NoError || !file.commit()) {
        if (error) {
            *error = file.errorString();
        }
        return -1;
    }
    return lines;
}

// The two forms number their parameters differently: the limit and the offset are 3 and 4 on a
// first page, but 4 and 5 on a later one, where the address is 3. The comparison is strict, so
// that address is not given again.
QString HistoryStore::recipientsPageSql(bool continued)
{
    // A later page continues after an address already read: an index range that starts there,
    // never a walk from the start of the group.
    return continued
        ? QStringLiteral("SELECT DISTINCT email FROM history_addresses WHERE IDmailing = ? AND sent = ?"
                         " AND email > ? ORDER BY email LIMIT ? OFFSET ?")
        : QStringLiteral("SELECT DISTINCT email FROM history_addresses WHERE IDmailing = ? AND sent = ?"
                         " ORDER BY email LIMIT ? OFFSET ?");
}
