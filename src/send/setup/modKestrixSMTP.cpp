/*
 * Both lookups hand the caller's key unchanged to a partner relay account, one to kestrix() and
 * the other to corvane(), and return the value found there.
 */
#include "modKestrixSMTP.h"

#include "PartnerRelayAccount.h"
#include "ErrorTrap.h"

namespace modKestrixSMTP {
QString Kestrix_GetTestSmtpServer(const QString& sParameter)
{
    VBW_PROC("modKestrixSMTP", "Kestrix_GetTestSmtpServer", VBW_ARG(sParameter));
    return PartnerRelayAccount::kestrix().value(sParameter);
}
}  // namespace modKestrixSMTP

namespace Module1 {
QString GetTestSmtpServer(const QString& sParameter)
{
    VBW_PROC("Module1", "GetTestSmtpServer", VBW_ARG(sParameter));
    return PartnerRelayAccount::corvane().value(sParameter);
}
}  // namespace Module1
