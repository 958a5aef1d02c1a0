#pragma once

// Read access to one language database (ide.dat: table ide(id, text1)).

#include <QString>

#include <memory>

namespace vdb {
class Database;
}

class IdeDatabase
{
public:
    IdeDatabase();
    ~IdeDatabase();
    IdeDatabase(const IdeDatabase&) = delete;
    IdeDatabase& operator=(const IdeDatabase&) = delete;

    // Opens `path` read-only, without making anything beside it (it may lie in the program's own
    // folder); false (and every lookup misses) when it cannot be opened.
    bool open(const QString& path);
    bool isOpen() const { return m_db != nullptr; }
    // The stored text of `id` as stored (no conventions applied); false when there is no row or
    // the database cannot be read. A NULL text1 is the empty text; `isNull`, when given, tells it
    // apart from a stored empty text.
    bool text(int id, QString* out, bool* isNull = nullptr) const;

private:
    std::unique_ptr<vdb::Database> m_db;
};

namespace Module1 {

// Applies the stored-text conventions: "…" becomes "...", the two characters "\n" a line break.
QString CorrectIDE(const QString& s);

}  // namespace Module1
