#pragma once

// The escaping of a snapshot's value texts: a backslash, CR and LF are written as \\, \r and \n,
// so every value keeps to its one line. Shared by the snapshots of windows and by the callers
// that read or keep single lines without a window (a scheduled mailing's settings).

#include <QString>

namespace modSnapshot {

QString escapeValue(const QString& value);
QString unescapeValue(const QString& value);

}  // namespace modSnapshot
