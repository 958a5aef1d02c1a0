/*
 * Converts a snapshot text to and from its file form: a header line with magic, version digits and
 * table name, then the UTF-8 text as Base64 lines. decode accepts a file only for the table the
 * caller names, then strips the line breaks, decodes strictly and turns the bytes into text; it
 * does not look at the version. Two helpers map between a title and a file name.
 */
#include "SnapshotFile.h"

#include <QFileInfo>
#include <QList>
#include <QStringDecoder>
#include <QVersionNumber>

namespace SnapshotFile {

namespace {

// Windows-1252 for bytes 0x80 to 0x9F; the rest is Latin-1. Unassigned bytes stay as the C1
// control of the same number, as Windows itself maps them.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Tries UTF-8 first, since accented Windows-1252 text is rarely valid UTF-8: a lone byte 0xE9 is
// an error there and becomes U+00E9 in the second pass.
QString fromFileBytes(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end count as an error, where a stateful decoder
    // would wait for more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    text.clear();
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        text += (b >= 0x80 && b <= 0x9F) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Strict: only the alphabet, "=" only as the padding of the last group, whole groups of four.
bool strictDecode(const QByteArray& body, QByteArray* out)
{
    if (body.size() % 4 != 0) {
        return false;
    }
    // Counts at most two "="; a third one, or one in the middle, is met by the loop below and
    // refused.
    qsizetype pad = 0;
    while (pad < 2 && pad < body.size() && body.at(body.size() - 1 - pad) == '=') {
        ++pad;
    }
    for (qsizetype i = 0; i < body.size() - pad; ++i) {
        if (!isBase64Char(body.at(i))) {
            return false;
        }
    }
    auto result = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        return false;
    }
    *out = *result;
    return true;
}

// Pads 7 to "0007" but does not shorten longer numbers, so callers keep the value below 10000.
QString fourDigits(int n)
{
    return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
}

}  // namespace

// 100 bytes give 136 characters, split into lines of 76 and 60 with one break between them and
// none at the end.
QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray plain = data.toBase64();
    QByteArray out;
    out.reserve(plain.size() + plain.size() / 76 * 2);
    for (qsizetype i = 0; i < plain.size(); i += 76) {
        if (i > 0) {
            out += "\r\n";
        }
        out += plain.mid(i, 76);
    }
    return out;
}

QByteArray encode(const QString& table, const QString& snapshotText, int major, int minor, int revision)
{
    // Version 5.2.13 is written as 000500020013. The table name must hold no colon, because decode
    // splits the header at colons.
    QByteArray out = QByteArray(Magic) + ':' + fourDigits(major).toLatin1() + fourDigits(minor).toLatin1()
        + fourDigits(revision).toLatin1() + ':' + table.toUtf8() + "\r\n";
    if (!snapshotText.isEmpty()) {
        out += base64Lines(snapshotText.toUtf8());
    }
    return out;
}

QByteArray encode(const QString& table, const QString& snapshotText)
{
    const QVersionNumber v = QVersionNumber::fromString(QStringLiteral(VELMORA_VERSION));
    return encode(table, snapshotText, v.majorVersion() % 10000, v.minorVersion() % 10000, v.microVersion() % 10000);
}

Parsed decode(const QByteArray& file, const QString& table)
{
    Parsed parsed;
    // The header has to end in CR LF; the early returns here leave the default result of Parsed.
    const qsizetype crlf = file.indexOf("\r\n");
    if (crlf < 0) {
        return parsed;
    }
    // value() gives an empty field when the header has too few parts, so a short header fails the
    // comparison and not the access.
    const QList<QByteArray> fields = file.left(crlf).split(':');
    const QByteArray magic = fields.value(0);
    const QString fileTable = fromFileBytes(fields.value(2));
    if (magic != Magic || fileTable != table) {
        return parsed;
    }
    QByteArray body = file.mid(crlf + 2);
    // Breaks are removed wherever they stand, so the body may have any line length or bare LF.
    body.replace("\r", "").replace("\n", "");
    if (body.isEmpty()) {
        parsed.result = Parsed::Result::Empty;
        return parsed;
    }
    QByteArray bytes;
    if (!strictDecode(body, &bytes)) {
        return parsed;
    }
    parsed.text = fromFileBytes(bytes);
    parsed.result = parsed.text.isEmpty() ? Parsed::Result::Empty : Parsed::Result::Ok;
    return parsed;
}

QString titleFromFileName(const QString& path)
{
    QString name = QFileInfo(path).fileName();
    name.remove(QStringLiteral(".snp"), Qt::CaseInsensitive);
    return name;
}

QString suggestedFileName(const QString& title)
{
    QString name = title;
    for (QChar& c : name) {
        // "a/b" becomes "a_b.snp"; an empty title, "." and ".." all give ".snp".
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20) {
            c = QLatin1Char('_');
        }
    }
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        name.clear();
    }
    return name + QStringLiteral(".snp");
}

}  // namespace SnapshotFile
