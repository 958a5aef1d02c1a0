#include "Module1Tracking.h"

#include <QByteArray>
#include "ErrorTrap.h"

namespace Module1 {

QString EncodeForTracking2(const QString& sTesto)
{
    VBW_PROC("Module1", "EncodeForTracking2");
    // Base64 of the UTF-8 bytes on one line, "-" and "_" for "+" and "/", without its padding.
    return QString::fromLatin1(
        sTesto.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString EncodeForTracking(const QString& sTesto)
{
    VBW_PROC("Module1", "EncodeForTracking");
    return EncodeForTracking2(sTesto);
}

}  // namespace Module1
