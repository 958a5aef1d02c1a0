#include "EmailNormaliser.h"

namespace EmailNormaliser {

QString normalise(const QString& address)
{
    // Trimming before the cut keeps a 255-character address typed with blanks around it whole.
    return address.trimmed().toLower().left(MaxFieldLength);
}

QString cutField(const QString& value)
{
    return value.left(MaxFieldLength);
}

}  // namespace EmailNormaliser
