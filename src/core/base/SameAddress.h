#pragma once

// When two addresses are the same recipient: the one key the run's duplicate check, its confirmed
// files and the duplicate finder compare. Blanks at both ends (any white space, the non-breaking
// space included) do not count, nor does the case of the letters.

#include <QString>

namespace SameAddress {

// The comparison key of `address`: white space at both ends removed, then lower case.
QString key(const QString& address);

// True when `a` and `b` are the same recipient by key().
inline bool same(const QString& a, const QString& b)
{
    return key(a) == key(b);
}

}  // namespace SameAddress
