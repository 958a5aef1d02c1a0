#pragma once

// Brings a list database of an older schema release to the current one.

#include <QString>

#include <functional>

namespace vdb {
class Database;
}

namespace Module1 {

// What the start-up does after FixDB.
enum class FixDbOutcome {
    Continue,  // the file is at the current release (or the upgrade will be completed next start)
    EndAtOnce,  // "Unable to update database..." was shown: end the program at once
    Reload,  // the user chose another data folder: restart the program
    Stop,  // end the program
};

// Upgrades the list database `PercorsoDB` in one transaction, step by step; a file at the current
// release or above is only read, but for the index of the unusual addresses
// (Schema::unusualAddressIndex), which a file made before that index gets once.
// `chooseAnotherPath` is asked when another user works on the file (true: the user picked another
// data folder); without it the answer is "no".
FixDbOutcome FixDB(const QString& PercorsoDB, const std::function<bool()>& chooseAnotherPath = {});

// Makes `Fieldname` of `Tablename` a text column of at least `Fieldsize` characters, keeping its
// values (as text) and its position. True when nothing failed.
bool UpdateFieldSize(vdb::Database& fDB, const QString& Tablename, const QString& Fieldname, int Fieldsize);

// True when the table exists, has a row and the field can be read in its first row.
bool CheckField(vdb::Database& fDB, const QString& Tablename, const QString& Fieldname);

}  // namespace Module1
