#pragma once

// The subscription windows' own numbered texts (subscriptions.tsv, 65201-65299).

#include <QString>

#include "Texts.h"

namespace SubscriptionTexts {

inline constexpr int RefusedHeading = 65201;  // heading of the refused requests
inline constexpr int PasswordNotProtected = 65202;  // "%1": why the password could not be protected
inline constexpr int WritesLost = 65203;  // some requests could not be written to the list
inline constexpr int Cancellations = 65204;  // the summary's count of cancellations

// The lookup with arguments is the program's one (Texts.h).
using Texts::text;

}  // namespace SubscriptionTexts
