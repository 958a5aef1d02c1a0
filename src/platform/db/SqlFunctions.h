#pragma once

// The SQL functions and the collation our queries rely on, registered on every connection:
//   UCASE(x), LCASE(x)      Unicode upper / lower case of the text of x (NULL stays NULL)
//   JETLIKE(pattern, x)     1 when x matches the engine's Like pattern without regard to case,
//                           else 0; NULL when either is NULL (see LikeMatcher.h)
//   COLLATE VNOCASE         compares text without regard to case, for every script (SQLite's own
//                           NOCASE folds A-Z only)

struct sqlite3;

namespace vdb {

// Returns SQLite's result code (SQLITE_OK when every registration succeeded).
int registerSqlFunctions(sqlite3* db);

}  // namespace vdb
