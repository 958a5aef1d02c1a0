#pragma once

// The .smtp file of one SMTP profile, the same on every installation: the header
// "VL2SMTPPROFILE:" with the writing program's major, minor and revision as four digits each,
// CR LF, then the Base64 of the profile's snapshot text in lines of 76 characters separated by
// CR LF, and nothing after the last line. The text's bytes are UTF-8; a body that is not valid
// UTF-8 (a file from a Windows installation) reads as Windows-1252. The file carries the
// password as the other values.

#include <QByteArray>
#include <QString>

#include "ProfileFile.h"
#include "SendSettings.h"

// The profile window's boxes (txtSMTP) and the lines of its file, numbered as the send page
// numbers the same boxes; the title takes the sender's place.
namespace ProfileBox {
enum Index : int {
    Title = 0,
    Server = SmtpBox::Server,
    UserName = SmtpBox::UserName,
    Password = SmtpBox::Password,
    Port = SmtpBox::Port,
    Count = SmtpBox::Count
};
}

namespace SmtpProfileFile {

inline constexpr char Magic[] = "VL2SMTPPROFILE";
// Bigger files are not read.
inline constexpr qint64 MaxFileSize = ProfileFile::MaxFileSize;

struct Profile
{
    QString title;
    QString server;
    QString username;
    QString password;
    QString port;
    bool auth = false;
    bool ssl = false;

    bool operator==(const Profile&) const = default;
};

// The snapshot text of a profile: seven lines in the fixed order port, title, authentication,
// server, user name, password, SSL ("name index value" + CR LF, values escaped).
QString snapshotText(const Profile& p);

QByteArray encode(const Profile& p, int major, int minor, int revision);
// With the version of this program.
QByteArray encode(const Profile& p);

using Parsed = ProfileFile::Parsed;
Parsed decode(const QByteArray& file);

// The title of a read file: its name without the folder, every ".smtp" removed in any case.
QString titleFromFileName(const QString& path);

}  // namespace SmtpProfileFile
