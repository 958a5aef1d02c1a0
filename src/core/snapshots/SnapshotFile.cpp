/*
 * Builds the bytes of a .snp file from a snapshot's text and reads them back, and converts between
 * titles and file names. decode compares the header first, then strips the body's line breaks and
 * tests it strictly, and only then hands it to the Base64 decoder. The functions keep no state and
 * show no messages; a refused file is told by the result alone.
 */
#include "SnapshotFile.h"

#include <QFileInfo>
#include <QList>
#include <QVersionNumber>

#include "Base64Class.h"

namespace SnapshotFile {

namespace {

bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Strict: only the alphabet, "=" only as the padding of the last group, whole groups of four.
// The program's lenient decoder would skip a "=" or a blank anywhere and so take a damaged file.
bool isStrictBase64(const QByteArray& body)
{
    if (body.size() % 4 != 0) {
        return false;
    }
    // Counts at most two "=" at the end. In "A===" the third one falls into the loop below and
    // fails there.
    qsizetype pad = 0;
    while (pad < 2 && pad < body.size() && body.at(body.size() - 1 - pad) == '=') {
        ++pad;
    }
    for (qsizetype i = 0; i < body.size() - pad; ++i) {
        if (!isBase64Char(body.at(i))) {
            return false;
        }
    }
    return true;
}

QString fourDigits(int n)
{
    // The width is a minimum: 7 gives "0007", but 12345 would give five digits, hence the % 10000
    // in the shorter encode.
    return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
}

}  // namespace

QByteArray encode(const QString& table, const QString& snapshotText, int major, int minor, int revision)
{
    QByteArray out = QByteArray(Magic) + ':' + fourDigits(major).toLatin1() + fourDigits(minor).toLatin1()
        + fourDigits(revision).toLatin1() + ':' + table.toUtf8() + "\r\n";
    if (!snapshotText.isEmpty()) {
        out += Base64Class().EncodeString(snapshotText).toLatin1();
    }
    return out;
}

QByteArray encode(const QString& table, const QString& snapshotText)
{
    const QVersionNumber v = QVersionNumber::fromString(QStringLiteral(VELMORA_VERSION));
    return encode(
        table, snapshotText, v.majorVersion() % 10000, v.minorVersion() % 10000, v.microVersion() % 10000);
}

Parsed decode(const QByteArray& file, const QString& table)
{
    Parsed parsed;
    const qsizetype crlf = file.indexOf("\r\n");
    if (crlf < 0) {
        return parsed;
    }
    // value() gives an empty array for an absent field, so a header with too few fields is
    // compared, not read out of range.
    const QList<QByteArray> fields = file.left(crlf).split(':');
    const QByteArray magic = fields.value(0);
    const QString fileTable = QString::fromUtf8(fields.value(2));
    if (magic != Magic || fileTable != table) {
        return parsed;
    }
    QByteArray body = file.mid(crlf + 2);
    // Must precede the strict test, which counts the length and refuses CR and LF.
    body.replace("\r", "").replace("\n", "");
    if (body.isEmpty()) {
        parsed.result = Parsed::Result::Empty;
        return parsed;
    }
    if (!isStrictBase64(body)) {
        return parsed;
    }
    parsed.text = Base64Class().DecodeToString(QString::fromLatin1(body));
    parsed.result = parsed.text.isEmpty() ? Parsed::Result::Empty : Parsed::Result::Ok;
    return parsed;
}

QString titleFromFileName(const QString& path)
{
    QString name = QFileInfo(path).fileName();
    // Removes the ending wherever it occurs: "a.snp.snp" gives "a".
    name.remove(QStringLiteral(".snp"), Qt::CaseInsensitive);
    return name;
}

QString suggestedFileName(const QString& title)
{
    QString name = title;
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20) {
            c = QLatin1Char('_');
        }
    }
    // "." and ".." end up as ".snp", as an empty title does.
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        name.clear();
    }
    return name + QStringLiteral(".snp");
}

}  // namespace SnapshotFile
