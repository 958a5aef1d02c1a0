/*
 * Forwards the message to modRavenmark and hands back its mailing code unchanged, keeping no
 * state.
 */
#include "MailingCodeRunTracking.h"

#include "ErrorTrap.h"
#include "modRavenmarkLinks.h"

QString MailingCodeRunTracking::GetMessageMailingCode(const MailMessage& message)
{
    VBW_PROC("MailingCodeRunTracking", "GetMessageMailingCode");
    return modRavenmark::GetMessageMailingCode(message);
}
