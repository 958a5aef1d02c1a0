#pragma once

// The run's tracking hooks as far as the link tracking answers them: the mailing code of the
// composed message. Asking the tracking service before a run and reporting the number sent
// belong to the service client, which derives from this class and overrides those two.

#include "RunTracking.h"

class MailingCodeRunTracking : public NoTracking
{
public:
    QString GetMessageMailingCode(const MailMessage& message) override;
};
