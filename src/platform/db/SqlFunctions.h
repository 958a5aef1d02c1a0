#pragma once

// The SQL functions and the collation our queries rely on, registered on every connection:
//   UCASE(x), LCASE(x)      Unicode upper / lower case of the text of x, letter for letter
//                           (NULL stays NULL)
//   JETLIKE(pattern, x)     1 when x matches the engine's Like pattern without regard to case,
//                           else 0; NULL when either is NULL (see LikeMatcher.h)
//   COLLATE VNOCASE         compares text without regard to case, for every script (SQLite's own
//                           NOCASE folds A-Z only)
//   COLLATE SAMEADDRESS     compares addresses by SameAddress::key: blanks at the ends and letter
//                           case in any script do not count
//   ADDRESSKEY(x)           SameAddress::key of the text of x (NULL stays NULL)
//
// They live in the connection, never in the file: a column or an index declared with our
// collation could not be used, nor its table written, by a connection without it (an older
// release, another tool), which fails with "no such collation sequence". The file keeps SQLite's
// own NOCASE; a look-up by address narrows by that index and decides with SAMEADDRESS.

#include <QString>

struct sqlite3;

namespace vdb {

// Upper and lower case letter for letter, as UCASE and LCASE give them: each letter becomes one
// letter, never two ("ß" stays "ß", where QString::toUpper() makes "SS"), so that two different
// texts never become equal by their case alone. A value compared with UCASE(x) is made with
// upperCase().
QString upperCase(const QString& text);
QString lowerCase(const QString& text);

// Returns SQLite's result code (SQLITE_OK when every registration succeeded).
int registerSqlFunctions(sqlite3* db);

}  // namespace vdb
