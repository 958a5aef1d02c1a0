#pragma once

// The bounce page's and the POP3 profiles' own numbered texts (bouncepage.tsv, 65001-65099).

#include <QString>

namespace BounceTexts {

inline constexpr int NotInList =
    65001;  // heading (and summary line) of the bounced addresses not in the list
inline constexpr int ResetQuestion = 65002;  // "%1": the list's name
inline constexpr int ProfilesTitle = 65003;
inline constexpr int ProfileFileWarning = 65004;  // the file carries the password
inline constexpr int ProfileFileFilter = 65005;
inline constexpr int ProfileOverwrite = 65006;  // "%1": the path
inline constexpr int ProfileReadFailed = 65007;  // "%1": path and reason
inline constexpr int ProfileWriteFailed = 65008;  // "%1": path and reason
inline constexpr int StoreFailed = 65009;  // "%1": the reason
inline constexpr int WritesLost = 65010;  // some reports could not be written to the list
inline constexpr int ProfileUnreadable = 65011;  // "%1": why a stored profile cannot be shown
inline constexpr int Deleted = 65012;  // heading of the contacts a download deleted
inline constexpr int KeptInList = 65013;  // why an unsubscribed contact was not deleted
// The summary's lines, each followed by a blank and its count: messages naming an address no
// earlier message of the download named; messages naming only such addresses; contacts deleted;
// contacts unsubscribed.
inline constexpr int NewReports = 65080;
inline constexpr int Repeated = 65014;
inline constexpr int ContactsDeleted = 65081;
inline constexpr int ContactsUnsubscribed = 65082;

// The text of the current language, "\n" as a line break (CR LF), "%1" replaced when given.
QString text(int id, const QString& arg = QString());

}  // namespace BounceTexts
