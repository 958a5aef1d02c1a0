#pragma once

// The escaping of a snapshot's value texts: a backslash, CR and LF are written as \\, \r and \n,
// so every value keeps to its one line. Shared by the snapshots of windows and by the callers
// that read or keep single lines without a window (a scheduled mailing's settings), and the way
// a snapshot text reads a number, which the contact import reads its numbers by too.

#include <QString>

namespace modSnapshot {

QString escapeValue(const QString& value);
QString unescapeValue(const QString& value);

// Parses a number the way the snapshot text reads numbers: an optional sign, digits and an
// optional fraction, rounded half to even; text that does not start with a number reads as 0.
double leadingNumber(const QString& text);

}  // namespace modSnapshot
