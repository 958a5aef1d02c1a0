/*
 * Ties the shared profile-file format to SMTP profiles: a Profile becomes snapshot text, which
 * goes with this type's magic to ProfileFile, and decoding and titles are delegated there too.
 */
#include "SmtpProfileFile.h"

#include "ProfileFile.h"

namespace SmtpProfileFile {

QString snapshotText(const Profile& p)
{
    using ProfileFile::line;
    // Five lines share the name txtSMTP and are told apart by index; the two check boxes carry -1.
    return line("txtSMTP", ProfileBox::Port, p.port) + line("txtSMTP", ProfileBox::Title, p.title)
        + line("chkAuth", -1, p.auth ? QStringLiteral("1") : QStringLiteral("0"))
        + line("txtSMTP", ProfileBox::Server, p.server) + line("txtSMTP", ProfileBox::UserName, p.username)
        + line("txtSMTP", ProfileBox::Password, p.password)
        + line("chkSSL", -1, p.ssl ? QStringLiteral("1") : QStringLiteral("0"));
}

QByteArray encode(const Profile& p, int major, int minor, int revision)
{
    return ProfileFile::encode(Magic, snapshotText(p), major, minor, revision);
}

QByteArray encode(const Profile& p)
{
    return ProfileFile::encode(Magic, snapshotText(p));
}

Parsed decode(const QByteArray& file)
{
    return ProfileFile::decode(Magic, file);
}

QString titleFromFileName(const QString& path)
{
    return ProfileFile::titleFromFileName(path, QStringLiteral(".smtp"));
}

}  // namespace SmtpProfileFile
