#pragma once

// What the duplicate finder does to list.db, apart from its window. Two contacts are duplicates
// when their addresses are the same recipient by SameAddress (blanks at the ends and letter case
// in any script do not count), the comparison the sending engine makes when it skips a second
// copy; the chosen lists are searched together. One pass over the contacts of the lists groups
// them by a hash of the compared address; the details of the holders of addresses that may be
// held more than once are then read by ID, a block of IDs per statement, and grouped exactly. No
// query runs per address. Contacts without an address are no one's duplicates. List IDs are bound.

#include <QString>

#include <array>
#include <vector>

namespace vdb {
class Database;
}

class DuplicateFinder
{
public:
    struct Contact
    {
        qint64 id = 0;
        QString email;  // as stored
        QString listName;
        QString name;
        std::array<QString, 13> info;
        QString subscrdate;  // as stored
        bool active = false;
        bool enabled = false;
        QString key;  // the compared form of the address
    };

    // The connection is not owned.
    explicit DuplicateFinder(vdb::Database& db)
        : m_db(db)
    {
    }

    // Every contact of the lists `listIds` whose address another contact of those lists holds
    // too, by compared address, then by ID. Throws vdb::DbError.
    std::vector<Contact> find(const std::vector<int>& listIds);

    // The resolution, one contact each: false when the contact was not there any more. Throw
    // vdb::DbError when the statement fails.
    bool deleteContact(qint64 id);
    bool disable(qint64 id);
    bool unsubscribe(qint64 id);

    // The compared form of an address, the sending engine's: SameAddress::key.
    static QString compareKey(const QString& email);

    // "3|12" for lists 3 and 12; "" for none.
    static QString listIdString(const std::vector<int>& ids);
    // The positive IDs of a list-ID string, in order; any part that is not a whole number is
    // dropped ("3 OR 1=1" is no ID).
    static std::vector<int> parseListIds(const QString& ids);

private:
    vdb::Database& m_db;
};
