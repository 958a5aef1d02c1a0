/*
 * Converts between snapshot text and the bytes of a profile file, and reads and writes such files.
 * encode puts a header line before the Base64 body; decode checks the header, decodes the body and
 * then settles the character set. readFile and writeFile keep file errors, reported by their
 * return value and `error`, apart from the verdict on the content in Parsed.
 */
#include "ProfileFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QRegularExpression>
#include <QVersionNumber>

#include "Base64Class.h"
#include "modSnapshot.h"

namespace ProfileFile {

namespace {

// Pads with zeros to at least four digits: 7 gives "0007". A number above 9999 would come out
// longer and break the fixed layout.
QByteArray fourDigits(int n)
{
    return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')).toLatin1();
}

}  // namespace

QString line(const char* name, int index, const QString& value)
{
    return QLatin1String(name) + QLatin1Char(' ') + QString::number(index) + QLatin1Char(' ')
        + modSnapshot::escapeValue(value) + QStringLiteral("\r\n");
}

QByteArray encode(const char* magic, const QString& snapshotText, int major, int minor, int revision)
{
    // Version 1.2.30 gives the magic word, then ":000100020030" and CR LF.
    QByteArray out =
        QByteArray(magic) + ':' + fourDigits(major) + fourDigits(minor) + fourDigits(revision) + "\r\n";
    out += Base64Class().EncodeString(snapshotText).toLatin1();
    return out;
}

QByteArray encode(const char* magic, const QString& snapshotText)
{
    const QVersionNumber v = QVersionNumber::fromString(QStringLiteral(VELMORA_VERSION));
    // The remainder keeps each part within four digits: 12345 becomes 2345.
    return encode(
        magic, snapshotText, v.majorVersion() % 10000, v.minorVersion() % 10000, v.microVersion() % 10000);
}

Parsed decode(const char* magic, const QByteArray& file)
{
    // Starts as NotProfile, so every plain `return p` below reports that.
    Parsed p;
    const qsizetype crlf = file.indexOf("\r\n");
    if (crlf < 0) {
        return p;
    }
    const QByteArray header = file.left(crlf);
    const QByteArray body = file.mid(crlf + 2);
    // The magic word and its colon: a header that is the magic word alone lacks its version.
    const qsizetype colon = header.indexOf(':');
    // Only the part before the colon is compared; the version digits after it are not checked.
    if (colon < 0 || header.left(colon) != QByteArray(magic)) {
        return p;
    }
    if (body.isEmpty()) {
        p.result = Parsed::Result::Empty;
        return p;
    }
    QByteArray bytes;
    if (!Base64Class().tryDecode(QString::fromLatin1(body), &bytes)) {
        return p;
    }
    if (bytes.isEmpty()) {
        p.result = Parsed::Result::Empty;
        return p;
    }
    // UTF-8 when it is valid, else the Windows code page of older installations.
    const QString asUtf8 = QString::fromUtf8(bytes);
    // Bytes that are not valid UTF-8 turn into replacement characters, which encode to other
    // bytes, so the comparison fails for them.
    if (asUtf8.toUtf8() == bytes) {
        p.text = asUtf8;
    } else {
        p.text = Base64Class().DecodeToString(QString::fromLatin1(body));
    }
    p.result = Parsed::Result::Ok;
    return p;
}

bool writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        // Rights are narrowed before the first byte is written, so the password does not sit in a
        // file others can read.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // An earlier file at this path is replaced only by commit(); when writing falls short it
        // stays as it was.
        ok = file.write(bytes) == bytes.size() && file.commit();
    }
    if (!ok) {
        *error = file.errorString();
        return false;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

bool readFile(const char* magic, const QString& path, Parsed* parsed, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    // A file far bigger than any profile is no profile: it is not read.
    *parsed = file.size() > MaxFileSize ? Parsed() : decode(magic, file.readAll());
    // True means only that the file could be opened; whether it is a profile stands in
    // parsed->result.
    return true;
}

QString titleFromFileName(const QString& path, const QString& extension)
{
    QString name = QFileInfo(path).fileName();
    // Escaped so the dot matches only a dot, and not tied to the end of the name:
    // "a.smtp.old.SMTP" becomes "a.old".
    const QRegularExpression ext(
        QRegularExpression::escape(extension), QRegularExpression::CaseInsensitiveOption);
    name.remove(ext);
    return name;
}

}  // namespace ProfileFile
