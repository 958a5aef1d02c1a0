#pragma once

// Text helpers of the program: literals for quoted fields, merge-tag names, header tests, the one
// e-mail address rule and splitting a path into folder and file name.

#include <QString>
#include <QVariant>

namespace Module1 {

// The value's text with every double quote doubled (a null value gives the empty text).
QString DoubleQuotes(const QVariant& sTesto);
QString DoubleQuotes(const QString& sTesto);

// The merge tag of a field's display name: "Città di nascita" -> "#citta_di_nascita#".
QString CreaMarcatore(const QString& sTesto);

// The text without the spaces at its ends; only the space character is trimmed, a tab or a line
// break stays.
QString TrimSpaces(const QString& sTesto);

// The text cut to at most `length` characters (UTF-16 units, as the tables count them) without
// splitting a character written as a surrogate pair: its first half goes with it.
QString CutText(const QString& sTesto, qsizetype length = 255);

// True when a header text must be RFC 2047 encoded (non-ASCII and not already a Q word).
bool NeedsEncoding(const QString& sTesto);
// True when a display name holds ",", ";" or a double quote.
bool NeedsQuotes(const QString& sTesto);

// The address rule: exactly one "@", both parts non-empty of [0-9a-z_\-.&+'] (any case), neither
// starting nor ending with ".", a "." in the domain with at least two characters after the last
// one, and no ".." anywhere. The text is judged exactly as passed.
bool IsValidEmail(const QString& strEmail);

// Folder part (with its separator) and file-name part of a path, split at the last "\" or, when
// there is none, the last "/"; both empty when the folder does not exist.
QString GetPathInfoFromPath(const QString& sPath);
QString GetFilenameFromPath(const QString& sPath);

}  // namespace Module1
