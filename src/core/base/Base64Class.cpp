/*
 * Converts bytes to Base64 text in lines of 76 symbols and back, using two tables that the
 * constructor fills: value to symbol and symbol to value. The text methods are thin layers over
 * the byte methods. Decoding goes through tryDecode, which reports a foreign character by its
 * return value; DecodeToByteArray turns that into an exception. After construction the tables are
 * only read.
 */
#include "Base64Class.h"

#include <cstring>

#include "Charsets.h"
#include "ErrorTrap.h"
#include "RuntimeError.h"

Base64Class::Base64Class()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::memcpy(m_encode, alphabet, 64);
    // Setting each byte to -1 marks it as outside the alphabet, which is what tryDecode tests for.
    // This has to come before the loop that enters the 64 real values.
    std::memset(m_decode, -1, sizeof m_decode);
    for (int k = 0; k < 64; ++k) {
        m_decode[static_cast<unsigned char>(m_encode[k])] = static_cast<signed char>(k);
    }
}

QString Base64Class::EncodeString(const QString& Text) const
{
    VBW_PROC("Base64Class", "EncodeString");
    if (Text.isEmpty()) {
        return QString();
    }
    return EncodeByteArray(Text.toUtf8());
}

QString Base64Class::EncodeByteArray(const QByteArray& Data) const
{
    VBW_PROC("Base64Class", "EncodeByteArray");
    const qsizetype n = Data.size();
    if (n == 0) {
        return QString();
    }
    // Exact size first: 4 per started group of three, CR LF between lines of 76.
    const qsizetype symbols = ((n + 2) / 3) * 4;
    // The -1 avoids a break after a full last line: 57 bytes give 76 symbols and 75 / 76 = 0
    // breaks, while 58 bytes give 80 symbols and one break, 82 characters in all.
    const qsizetype breaks = (symbols - 1) / LineLength;
    QByteArray out(symbols + 2 * breaks, Qt::Uninitialized);
    char* w = out.data();
    const auto* in = reinterpret_cast<const unsigned char*>(Data.constData());
    int onLine = 0;
    // Called before a group is written, not after it, so a break appears only when more symbols
    // follow. The line length is a multiple of 4, so onLine meets it exactly.
    auto lineBreak = [&] {
        if (onLine == LineLength) {
            *w++ = '\r';
            *w++ = '\n';
            onLine = 0;
        }
    };
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        lineBreak();
        const unsigned b1 = in[i], b2 = in[i + 1], b3 = in[i + 2];
        *w++ = m_encode[b1 >> 2];
        *w++ = m_encode[((b1 & 3) << 4) | (b2 >> 4)];
        *w++ = m_encode[((b2 & 15) << 2) | (b3 >> 6)];
        *w++ = m_encode[b3 & 63];
        onLine += 4;
    }
    // One or two bytes are left; a missing second byte counts as zero bits. The single byte "M"
    // (77) gives 19 and 16, written as "TQ==".
    if (i < n) {
        lineBreak();
        const unsigned b1 = in[i];
        const unsigned b2 = i + 1 < n ? in[i + 1] : 0;
        *w++ = m_encode[b1 >> 2];
        *w++ = m_encode[((b1 & 3) << 4) | (b2 >> 4)];
        *w++ = i + 1 < n ? m_encode[(b2 & 15) << 2] : '=';
        *w++ = '=';
    }
    return QString::fromLatin1(out);
}

bool Base64Class::tryDecode(const QString& EncodedText, QByteArray* out) const
{
    // Symbols only: white space and padding are skipped wherever they stand.
    QByteArray symbols;
    symbols.reserve(EncodedText.size());
    for (const QChar c : EncodedText) {
        const char16_t u = c.unicode();
        if (u == '\r' || u == '\n' || u == ' ' || u == '\t' || u == '=') {
            continue;
        }
        // The range test must stand first, because m_decode has only 256 entries.
        if (u > 255 || m_decode[u] < 0) {
            if (out) {
                out->clear();
            }
            return false;
        }
        symbols.append(static_cast<char>(m_decode[u]));
    }
    const qsizetype m = symbols.size();
    const qsizetype rest = m % 4;
    // Two left-over symbols hold one whole byte and three hold two: "TWE" (19, 22, 4) decodes to
    // "Ma".
    QByteArray bytes((m / 4) * 3 + (rest == 2 ? 1 : rest == 3 ? 2 : 0), Qt::Uninitialized);
    const auto* s = reinterpret_cast<const unsigned char*>(symbols.constData());
    char* w = bytes.data();
    qsizetype i = 0;
    for (; i + 4 <= m; i += 4) {
        *w++ = static_cast<char>((s[i] << 2) | (s[i + 1] >> 4));
        *w++ = static_cast<char>(((s[i + 1] & 15) << 4) | (s[i + 2] >> 2));
        *w++ = static_cast<char>(((s[i + 2] & 3) << 6) | s[i + 3]);
    }
    // A last single symbol carries no whole byte and is ignored.
    if (rest >= 2) {
        *w++ = static_cast<char>((s[i] << 2) | (s[i + 1] >> 4));
    }
    if (rest == 3) {
        *w++ = static_cast<char>(((s[i + 1] & 15) << 4) | (s[i + 2] >> 2));
    }
    if (out) {
        *out = bytes;
    }
    return true;
}

QByteArray Base64Class::DecodeToByteArray(const QString& EncodedText) const
{
    VBW_PROC("Base64Class", "DecodeToByteArray");
    QByteArray out;
    if (!tryDecode(EncodedText, &out)) {
        throw RuntimeError(
            5, QStringLiteral("Invalid character in Base64 data"), QStringLiteral("velmora2.Base64Class"));
    }
    return out;
}

QString Base64Class::DecodeToString(const QString& EncodedText) const
{
    VBW_PROC("Base64Class", "DecodeToString");
    return Charsets::decodeUtf8OrWindows1252(DecodeToByteArray(EncodedText));
}
