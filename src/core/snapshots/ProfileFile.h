#pragma once

// The profile files of the account profiles (.smtp, .pop3), one layout for all: the header
// "<MAGIC>:" with the writing program's major, minor and revision as four digits each, CR LF,
// then the Base64 of the profile's snapshot text in lines of 76 characters separated by CR LF,
// and nothing after the last line. The text's bytes are UTF-8; a body that is not valid UTF-8 (a
// file from a Windows installation) reads as Windows-1252. A file carries the password as the
// other values.

#include <QByteArray>
#include <QString>

namespace ProfileFile {

// Bigger files are not read.
inline constexpr qint64 MaxFileSize = 1024 * 1024;

// One snapshot line: "name index value" + CR LF, the value escaped.
QString line(const char* name, int index, const QString& value);

QByteArray encode(const char* magic, const QString& snapshotText, int major, int minor, int revision);
// With the version of this program.
QByteArray encode(const char* magic, const QString& snapshotText);

struct Parsed
{
    enum class Result {
        Ok,  // text holds the snapshot text
        Empty,  // a valid header with no body, or a body that decodes to nothing
        NotProfile,  // no CR LF, another header, no colon after the magic word, a damaged body
    };
    Result result = Result::NotProfile;
    QString text;
};
// The magic word must match exactly, letter case included.
Parsed decode(const char* magic, const QByteArray& file);

// Writes a profile file through QSaveFile, readable by its owner only (it holds a password).
// False with the reason in `error` when it cannot.
bool writeFile(const QString& path, const QByteArray& bytes, QString* error);

// Reads a profile file: Ok with the snapshot text, Empty, or NotProfile (a file bigger than
// MaxFileSize is not read and is NotProfile). False, with the reason in `error`, when the file
// cannot be opened.
bool readFile(const char* magic, const QString& path, Parsed* parsed, QString* error);

// The title of a read file: its name without the folder, every `extension` (".smtp") removed in
// any case.
QString titleFromFileName(const QString& path, const QString& extension);

}  // namespace ProfileFile
