#include "EmailNormaliser.h"

#include "Module1Text.h"

namespace EmailNormaliser {

QString normalise(const QString& address)
{
    // Trimming before the cut keeps a 255-character address typed with blanks around it whole.
    return Module1::CutText(address.trimmed().toLower(), MaxFieldLength);
}

QString cutField(const QString& value)
{
    return Module1::CutText(value, MaxFieldLength);
}

}  // namespace EmailNormaliser
