#pragma once

// The Kestrix partner relay's test account by key (see PartnerRelayAccount).

#include <QString>

namespace modKestrixSMTP {
QString Kestrix_GetTestSmtpServer(const QString& sParameter);
}

namespace Module1 {
// The Corvane partner relay's test account by key.
QString GetTestSmtpServer(const QString& sParameter);
}  // namespace Module1
