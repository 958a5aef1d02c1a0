#pragma once

// The subscription windows' own numbered texts (subscriptions.tsv, 65201-65299).

#include <QString>

namespace SubscriptionTexts {

inline constexpr int RefusedHeading = 65201;     // heading of the refused requests
inline constexpr int PasswordNotProtected = 65202;  // "%1": why the password could not be protected

// The text of the current language, "%1" replaced when given.
QString text(int id, const QString& arg = QString());

}  // namespace SubscriptionTexts
