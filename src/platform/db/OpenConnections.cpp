#include "OpenConnections.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>
#include <vector>

#include "Database.h"

namespace vdb::OpenConnections {

namespace {

struct Entry
{
    const Database* db;
    QString file;  // the canonical path when the file exists, else the clean absolute one
    quint64 order;
    OpenMode mode;
};

// Never destroyed: a connection kept by an object of static duration closes during the
// process's exit, after statics made later than that object are gone.
std::mutex& lock()
{
    static auto* m = new std::mutex;
    return *m;
}

std::vector<Entry>& entries()
{
    static auto* e = new std::vector<Entry>;
    return *e;
}

quint64 g_next = 1;

QString fileKey(const QString& path)
{
    const QFileInfo fi(path);
    const QString canonical = fi.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : canonical;
}

const char* modeName(OpenMode mode)
{
    switch (mode) {
    case OpenMode::ReadWrite:
        return "read-write";
    case OpenMode::ReadOnly:
        return "read-only";
    case OpenMode::Create:
        return "create";
    case OpenMode::Exclusive:
        return "exclusive";
    }
    return "?";
}

}  // namespace

void opened(const Database* db)
{
    const QString file = fileKey(db->path());
    std::lock_guard<std::mutex> guard(lock());
    entries().push_back(Entry{db, file, g_next++, db->mode()});
}

void closed(const Database* db)
{
    std::lock_guard<std::mutex> guard(lock());
    auto& e = entries();
    for (auto it = e.begin(); it != e.end(); ++it) {
        if (it->db == db) {
            e.erase(it);
            return;
        }
    }
}

QStringList holding(const QString& path)
{
    const QString file = fileKey(path);
    QStringList lines;
    std::lock_guard<std::mutex> guard(lock());
    for (const Entry& e : entries()) {
        if (e.file == file) {
            lines << QStringLiteral("connection %1 (%2)").arg(e.order).arg(QLatin1String(modeName(e.mode)));
        }
    }
    return lines;
}

}  // namespace vdb::OpenConnections
