#pragma once

// A real data folder made by the program's own schema code, mailings and recipients written into
// history.db with plain statements, the run files beside them, and a second program that holds the
// sending lock as another workstation would.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace vdb {
class Database;
}

namespace HistoryTest {

struct Folder
{
    QString path;  // the data folder (ServerPath)
    QString historyDb;  // its history/history.db
};

// A fresh data folder; ServerPath points at it.
Folder freshFolder();
std::unique_ptr<vdb::Database> open(const QString& path, int busyTimeoutMs = 5000);

qint64 addMailing(
    vdb::Database& db, const QString& date, const QString& title, const QString& listname, bool complete);
// One recipient row per pair (address, sent), in order.
void addRecipients(vdb::Database& db, qint64 mailingId, const std::vector<std::pair<QString, int>>& rows);
// Writes the run files <ID>.<ext> with a line of text each.
void writeRunFiles(const QString& folder, qint64 id, const QStringList& extensions);
qint64 count(vdb::Database& db, const QString& sql, const std::vector<QVariant>& values = {});
QByteArray readFile(const QString& path);

// The other workstation: takes the sending lock of `folder` at once, or, with `waitForGo`, when
// go() is called; holds it until the object ends.
class LockHolder
{
public:
    LockHolder(const QString& folder, bool waitForGo);
    ~LockHolder();
    // The holder's answer ("taken", "busy", "unknown"), "" when none came in time.
    QString answer();
    void go();

private:
    QProcess m_process;
};

}  // namespace HistoryTest
