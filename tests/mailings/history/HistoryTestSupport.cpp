/*
 * Builds the on-disk state the history tests run against and starts the helper process that holds
 * the sending lock. freshFolder comes first: it creates the schema and points the global
 * ServerPath at the new folder, whose databases and run files the other functions then fill. The
 * helper is driven over its standard input and output, one line per message.
 */
#include "HistoryTestSupport.h"

#include <QDir>
#include <QFile>
#include <QVariant>

#include "Database.h"
#include "Schema.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"

namespace HistoryTest {

Folder freshFolder()
{
    Folder f;
    f.path = TestEnvironment::newFolder(QStringLiteral("data"));
    Schema::createFreshFolder(f.path);
    f.historyDb = Store::historyDbPath(f.path);
    ServerPath = f.path;
    return f;
}

std::unique_ptr<vdb::Database> open(const QString& path, int busyTimeoutMs)
{
    return vdb::Database::open(path, QString(), vdb::OpenMode::ReadWrite, busyTimeoutMs);
}

qint64 addMailing(
    vdb::Database& db, const QString& date, const QString& title, const QString& listname, bool complete)
{
    db.exec(
        QStringLiteral("INSERT INTO history_mailings (date, title, listname, listcode, pop3mail, complete)"
                       " VALUES (?, ?, ?, ?, ?, ?)"),
        {date, title, listname, QStringLiteral("CODE"), QString(), complete ? 1 : 0});
    return db.lastInsertId();
}

void addRecipients(vdb::Database& db, qint64 mailingId, const std::vector<std::pair<QString, int>>& rows)
{
    vdb::Transaction tx(db);
    vdb::Statement st = db.prepare(QStringLiteral(
        "INSERT INTO history_addresses (IDmailing, IDaddress, email, sent, outcome) VALUES (?, ?, ?, ?, ?)"));
    qint64 n = 0;
    for (const auto& [email, sent] : rows) {
        st.bind(1, mailingId);
        // IDaddress is just the row's position in the batch, starting again at 1 on each call; it
        // is not looked up in the list database.
        st.bind(2, ++n);
        st.bind(3, email);
        st.bind(4, sent);
        // Any nonzero sent gives outcome 1 and zero gives 0, the pending state, so a failed
        // recipient cannot be made here.
        st.bind(5, sent ? 1 : 0);
        st.exec();
    }
    tx.commit();
}

void writeRunFiles(const QString& folder, qint64 id, const QStringList& extensions)
{
    for (const QString& ext : extensions) {
        // QFile creates no directories, so history/ must already exist under the folder; a file
        // that cannot be opened is skipped.
        QFile f(QDir(folder).filePath(QStringLiteral("history/%1.%2").arg(id).arg(ext)));
        if (f.open(QIODevice::WriteOnly)) {
            f.write("run file\r\n");
        }
    }
}

qint64 count(vdb::Database& db, const QString& sql, const std::vector<QVariant>& values)
{
    return db.scalar(sql, values).toLongLong();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

LockHolder::LockHolder(const QString& folder, bool waitForGo)
{
    QStringList args{QStringLiteral("lock"), folder};
    if (waitForGo) {
        args << QStringLiteral("go");
    }
    m_process.start(QStringLiteral(VELMORA_STORE_HOLDER), args);
    m_process.waitForStarted(10000);
}

LockHolder::~LockHolder()
{
    // The holder sees end of input. If it has not exited after 5 seconds it is killed, and the
    // second wait collects it before the QProcess is destroyed.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString LockHolder::answer()
{
    // waitForReadyRead waits for new data only, so a line already buffered is read without it.
    if (!m_process.canReadLine()) {
        m_process.waitForReadyRead(10000);
    }
    return QString::fromLatin1(m_process.readLine()).trimmed();
}

void LockHolder::go()
{
    m_process.write("go\n");
    m_process.waitForBytesWritten(5000);
}

}  // namespace HistoryTest
