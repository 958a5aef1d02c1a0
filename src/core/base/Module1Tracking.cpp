#include "Module1Tracking.h"

#include "Base64Class.h"
#include "ErrorTrap.h"

namespace Module1 {

QString EncodeForTracking2(const QString& sTesto)
{
    VBW_PROC("Module1", "EncodeForTracking2");
    QString token = Base64Class().EncodeString(sTesto);
    token.remove(QStringLiteral("\r\n"));
    token.replace(QLatin1Char('+'), QLatin1Char('-'));
    token.replace(QLatin1Char('/'), QLatin1Char('_'));
    while (token.endsWith(QLatin1Char('='))) {
        token.chop(1);
    }
    return token;
}

QString EncodeForTracking(const QString& sTesto)
{
    VBW_PROC("Module1", "EncodeForTracking");
    return EncodeForTracking2(sTesto);
}

}  // namespace Module1
