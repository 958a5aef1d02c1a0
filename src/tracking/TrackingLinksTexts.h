#pragma once

// Texts of the link tracking and analytics tagging that the message tables do not hold, by text id
// (trackinglinks.tsv). The dialog service gets the text id as the message number; a message of the
// second table gets Store::rel2Number(n).

#include <QString>

namespace TrackingLinksTexts {

inline constexpr int BadScriptAddress = 65401;  // "%1": the tracking script's address
inline constexpr int BadMailingCode = 65402;  // "%1": the mailing code the wizard answered
inline constexpr int DocumentUnreadable = 65403;

// The text of the current language, "%1" replaced by `arg` when given.
QString text(int id, const QString& arg = QString());

}  // namespace TrackingLinksTexts
