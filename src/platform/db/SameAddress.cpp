#include "SameAddress.h"

#include <algorithm>

namespace SameAddress {

namespace {

bool isAscii(const QString& s)
{
    return std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

bool isAscii(const char* s, qsizetype n)
{
    return std::all_of(s, s + n, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The white space QString::trimmed() drops, as far as it lies below 0x80.
bool asciiBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

}  // namespace

QString key(const QString& address)
{
    const QString t = address.trimmed();
    if (isAscii(t)) {
        return t.toLower();
    }
    // The lower case first (one letter may become two: "İ" is "i" with its dot above), then the
    // folding, which joins what the lower case leaves apart ("ς" and "σ", "ϐ" and "β").
    return t.toLower().toCaseFolded();
}

bool asciiKey(QByteArrayView utf8, QVarLengthArray<char16_t, 128>* out)
{
    const char* s = utf8.data();
    qsizetype n = utf8.size();
    if (!isAscii(s, n)) {
        return false;
    }
    while (n > 0 && asciiBlank(s[0])) {
        ++s;
        --n;
    }
    while (n > 0 && asciiBlank(s[n - 1])) {
        --n;
    }
    out->resize(n);
    for (qsizetype i = 0; i < n; ++i) {
        (*out)[i] = static_cast<char16_t>(asciiLower(s[i]));
    }
    return true;
}

int compareUtf8(const char* a, qsizetype lenA, const char* b, qsizetype lenB)
{
    if (isAscii(a, lenA) && isAscii(b, lenB)) {
        // What key() makes of plain ASCII, compared byte by byte: the same order as the keys'.
        while (lenA > 0 && asciiBlank(a[0])) {
            ++a;
            --lenA;
        }
        while (lenA > 0 && asciiBlank(a[lenA - 1])) {
            --lenA;
        }
        while (lenB > 0 && asciiBlank(b[0])) {
            ++b;
            --lenB;
        }
        while (lenB > 0 && asciiBlank(b[lenB - 1])) {
            --lenB;
        }
        const qsizetype n = std::min(lenA, lenB);
        for (qsizetype i = 0; i < n; ++i) {
            const char x = asciiLower(a[i]);
            const char y = asciiLower(b[i]);
            if (x != y) {
                return x < y ? -1 : 1;
            }
        }
        return lenA < lenB ? -1 : (lenA > lenB ? 1 : 0);
    }
    const int c = key(QString::fromUtf8(a, lenA)).compare(key(QString::fromUtf8(b, lenB)));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace SameAddress
