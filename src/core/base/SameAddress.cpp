/*
 * Reduces an address to its comparison key; blanks inside it stay.
 */
#include "SameAddress.h"

namespace SameAddress {

QString key(const QString& address)
{
    return address.trimmed().toLower();
}

}  // namespace SameAddress
