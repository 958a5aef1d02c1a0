#pragma once

// Every connection to list.db goes through PwdOpenDb, which applies the database password in use
// (DbPassword); UpdatePwd applies a pending password change at exit.

#include <QString>

#include <memory>

namespace vdb {
class Database;
}

namespace Module1 {

// Opens `sPath` read-write with the key DbPassword; exclusively when `Excl` (no other connection,
// in this or another process, may have the file open meanwhile). Errors reach the caller as
// vdb::DbError: WrongPassword (3031) for a wrong or missing password, FileNotFound, ExclusiveLock
// while another user holds the file exclusively or, for `Excl`, has it open at all. For `Excl`, a
// connection this program itself still has open on the file is refused first (ExclusiveLock, with
// a text that names the program's own connections), and logged.
std::unique_ptr<vdb::Database> PwdOpenDb(const QString& sPath, bool Excl);

// True when `pwd` may be a database password: letters a-z and digits, lower case, not empty.
bool isValidDbPassword(const QString& pwd);

// Applies NewDbPassword ("#" = remove) to <ServerPath>/data/list.db, showing one message when it
// cannot. Answers true only when the password of the file was changed: the old one stays in force
// otherwise, and the caller must not restart the program to ask for the new one.
bool UpdatePwd();

}  // namespace Module1
