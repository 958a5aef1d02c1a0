#pragma once

// When two addresses are the same recipient: the one key the run's duplicate check, its confirmed
// files, the duplicate finder, the mailboxes' matching of a reported address to a contact and the
// database's look-ups (the SAMEADDRESS collation and ADDRESSKEY, SqlFunctions.h) compare. Blanks
// at both ends (any white space, the non-breaking space included) do not count, nor does the case
// of the letters in any script. Case is dropped the Unicode way, letter by letter: lower case,
// then the simple case folding, so that "Ä" and "ä", "Σ", "σ" and the final "ς", "ẞ" and "ß" are
// each one letter; but "ß" never becomes "ss": "STRASSE" and "straße" are two mailboxes.

#include <QByteArrayView>
#include <QString>
#include <QVarLengthArray>

namespace SameAddress {

// The comparison key of `address`: white space at both ends removed, then case dropped. A key is
// its own key.
QString key(const QString& address);

// The key of `utf8` written into `out` as UTF-16 without a QString, when it is plain ASCII, nearly
// every stored address; false, with `out` untouched, for any other text (key() is the way then).
bool asciiKey(QByteArrayView utf8, QVarLengthArray<char16_t, 128>* out);

// True when `a` and `b` are the same recipient by key().
inline bool same(const QString& a, const QString& b)
{
    return key(a) == key(b);
}

// The order of key(a) against key(b), as the collation gives it: < 0, 0 or > 0. Plain ASCII text,
// nearly every stored address, is compared where it lies, without a copy.
int compareUtf8(const char* a, qsizetype lenA, const char* b, qsizetype lenB);

}  // namespace SameAddress
