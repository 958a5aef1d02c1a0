#pragma once

// The .snp file of one named snapshot: "VL2SNAPSHOT:" + major, minor and revision as four digits
// each + ":" + the snapshot table + CR LF + the Base64 of the snapshot text, in lines of 76
// characters separated by CR LF, nothing after the last one. The text's bytes are UTF-8; a body
// that is not valid UTF-8 (a file from a Windows installation) reads as Windows-1252.

#include <QByteArray>
#include <QString>

namespace SnapshotFile {

inline constexpr char Magic[] = "VL2SNAPSHOT";

QByteArray encode(const QString& table, const QString& snapshotText, int major, int minor, int revision);
// With the version of this program.
QByteArray encode(const QString& table, const QString& snapshotText);

struct Parsed
{
    enum class Result {
        Ok,  // text holds the snapshot
        Empty,  // no body, or a body that decodes to nothing: nothing to store, nothing to say
        NotSnapshot,  // no CR LF, another magic, another table, or a damaged body
    };
    Result result = Result::NotSnapshot;
    QString text;
};

// Checks the header against `table` (exact comparisons; the version digits are not examined and
// fields after the third are ignored) and decodes the body strictly once its line breaks are
// removed.
Parsed decode(const QByteArray& file, const QString& table);

// The title of an imported file: its name without the folder, with every ".snp" removed
// regardless of case ("Weekly.SNP" gives "Weekly").
QString titleFromFileName(const QString& path);

// A name that can stand as a file name for `title`: separators and control characters replaced.
QString suggestedFileName(const QString& title);

}  // namespace SnapshotFile
