#pragma once

// The SMTP profiles: table smtpprofiles of helper.db, one row per profile in stored order. The
// password is kept in the protected form of the data folder's secret box; an old clear value is
// read as it stands and protected at its next write.

#include <QString>

#include <vector>

#include "SmtpProfileFile.h"

namespace vdb {
class Database;
}

class SmtpProfileStore
{
public:
    using Profile = SmtpProfileFile::Profile;

    explicit SmtpProfileStore(vdb::Database* db)
        : m_db(db)
    {
    }

    // Row ids in stored order. Throws vdb::DbError.
    std::vector<qint64> ids();
    // Throws vdb::DbError (RecordDeleted when the row is gone) or RuntimeError when the stored
    // password cannot be opened.
    Profile read(qint64 id);
    // A new row holding `p`; its id. Throws as write().
    qint64 add(const Profile& p);
    // Throws vdb::DbError (RecordDeleted when the row is gone) or RuntimeError when the password
    // cannot be protected.
    void write(qint64 id, const Profile& p);
    void remove(qint64 id);

private:
    vdb::Database* m_db;
};
