/*
 * Each function passes its parameter unchanged to the value lookup of its own partner relay
 * account, kestrix or corvane.
 */
#include "modKestrixSMTP.h"

#include "PartnerRelayAccount.h"

namespace modKestrixSMTP {
QString Kestrix_GetTestSmtpServer(const QString& sParameter)
{
    return PartnerRelayAccount::kestrix().value(sParameter);
}
}  // namespace modKestrixSMTP

namespace Module1 {
QString GetTestSmtpServer(const QString& sParameter)
{
    return PartnerRelayAccount::corvane().value(sParameter);
}
}  // namespace Module1
