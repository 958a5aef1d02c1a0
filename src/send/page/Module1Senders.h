#pragma once

// The recent sender addresses, sender names and reply-to addresses: three lists of ten values in
// section Recent of the settings store (Sender0-9, SenderName0-9, SenderReplyTo0-9), position 0
// the newest; an empty value is a gap that reading skips and the next addition closes.

#include <QString>

namespace Module1 {

// The separator of the recent-values text (the degree sign).
inline constexpr char16_t RecentSeparator = u'\u00B0';

// One list joined with the separator: sender names when SenderName, else reply-to addresses when
// ReplyTo, else sender addresses; each value trimmed, empty ones skipped. The reply-to text
// begins with one more separator, so its combo's first item is empty.
QString MittentiRecenti(bool SenderName, bool ReplyTo);

// Records the values of a mailing: the address lower-cased and trimmed, the name trimmed, the
// reply-to as it stands. A value that is empty, or already in its list (exact comparison), leaves
// that list as it is; otherwise it becomes position 0 and the former values follow without gaps.
void AggiungiMittente(const QString& sEmail, const QString& sName, const QString& sReplyTo);

// Empties all thirty values.
void ClearRecentSenders();

}  // namespace Module1
