#pragma once

// The POP3 profiles that both mailbox pages use: saved mailbox accounts, rows of table
// pop3profiles of helper.db in stored order (the password in the protected form of the data
// folder's secret box; an old clear value is read as it stands and protected at its next write),
// and the .pop3 file of one profile (ProfileFile's layout under the magic word "VL2POP3PROFILE",
// the snapshot text in seven lines: port, title, password, user name, server, address, SSL).

#include <QByteArray>
#include <QString>

#include <vector>

#include "ProfileFile.h"

namespace vdb {
class Database;
}

namespace Pop3Profiles {

inline constexpr char Magic[] = "VL2POP3PROFILE";

struct Profile
{
    QString title;
    QString address;
    QString server;
    QString port;
    QString username;
    QString password;
    bool ssl = false;

    bool operator==(const Profile&) const = default;
};

QString snapshotText(const Profile& p);
inline QByteArray encode(const Profile& p, int major, int minor, int revision)
{
    return ProfileFile::encode(Magic, snapshotText(p), major, minor, revision);
}
inline QByteArray encode(const Profile& p)
{
    return ProfileFile::encode(Magic, snapshotText(p));
}
inline ProfileFile::Parsed decode(const QByteArray& file)
{
    return ProfileFile::decode(Magic, file);
}
// The title of a read file: its name without the folder, every ".pop3" removed in any case.
QString titleFromFileName(const QString& path);

// Row ids in stored order. Throws vdb::DbError.
std::vector<qint64> ids(vdb::Database& helperDb);
// Throws vdb::DbError (RecordDeleted when the row is gone) or RuntimeError when the stored
// password cannot be opened.
Profile read(vdb::Database& helperDb, qint64 id);
// A new row holding `p`; its id. Throws as write().
qint64 add(vdb::Database& helperDb, const Profile& p);
// Throws vdb::DbError (RecordDeleted when the row is gone) or RuntimeError when the password
// cannot be protected.
void write(vdb::Database& helperDb, qint64 id, const Profile& p);
void remove(vdb::Database& helperDb, qint64 id);

}  // namespace Pop3Profiles
