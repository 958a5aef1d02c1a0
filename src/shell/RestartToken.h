#pragma once

// The one-shot permission a restarting program hands to its successor, so that the new copy may
// start while this one is finishing (it passes the single-instance rule exactly once). The token
// is a random text kept in a file of the user's private runtime folder (mode 0600) and passed on
// the new copy's command line as "--restart-token <token>"; a plain start carries none, and a
// token works once and only for a short time.

#include <QString>
#include <QStringList>

namespace RestartToken {

inline constexpr const char* Argument = "--restart-token";
// How long a token stays good after it was issued.
inline constexpr int MaxAgeSeconds = 120;

// A fresh token (the previous one is void); "" when the file cannot be written.
QString issue();
// Voids the issued token (the restart could not be started).
void revoke();
// True exactly once for the token issued last, within MaxAgeSeconds; the token is used up
// whether it matched or not.
bool consume(const QString& token);
// The token on a command line, "" when there is none.
QString fromArguments(const QStringList& arguments);
// The token file.
QString filePath();

}  // namespace RestartToken
