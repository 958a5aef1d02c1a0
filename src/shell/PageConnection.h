#pragma once

// The connection a page reads list.db through: the one it was given, else one of its own on
// <ServerPath>/data/list.db, else, when list.db cannot be opened, the main window's shared one
// (the main window has said so already, as its own open failed the same way; the page then stays
// without data and its commands do nothing).

#include <memory>

namespace vdb {
class Database;
}

class PageConnection
{
public:
    PageConnection();
    ~PageConnection();

    // Opens the page's connection in its Form_Load; `given` is not owned. The page's own
    // connection lives as long as this object. Null when there is none at all.
    vdb::Database* open(vdb::Database* given);
    // The same for a page that holds its own connection in `own`.
    static vdb::Database* open(vdb::Database* given, std::unique_ptr<vdb::Database>& own);
    // Whether the connection open gave is the page's own.
    bool ownsConnection() const { return bool(m_own); }

private:
    std::unique_ptr<vdb::Database> m_own;
};
