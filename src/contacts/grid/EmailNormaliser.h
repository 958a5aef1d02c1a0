#pragma once

// The one rule for a contact's address as it is stored: blanks at both ends removed, lower case,
// at most 255 characters, in that order. The contact editor and the grid's e-mail cell both use
// it, so an address typed in either place is stored the same way and found by the same lookups.

#include <QString>

namespace EmailNormaliser {

// Text fields of a contact hold at most this many characters (SQLite does not enforce lengths).
inline constexpr int MaxFieldLength = 255;

// Trim, then lower-case, then cut to MaxFieldLength.
QString normalise(const QString& address);

// Any other field of a contact: cut to MaxFieldLength, otherwise as typed.
QString cutField(const QString& value);

}  // namespace EmailNormaliser
