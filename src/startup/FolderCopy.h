#pragma once

// Recursive copy of one folder's content into another existing folder, in two passes: first the
// list of everything below the source (folders before their content), then the folders are made
// and the files copied in list order.

#include <QString>

namespace Release2 {

// The copy list of the folder `sPath2` below the root `sPath1` (`sPath2` empty for the root, else
// a relative path beginning with "/"): one line per entry ended by CR LF, "/name" for a file and
// ">/name" for a folder, the entries of one folder first, then each subfolder's own list. Hidden
// entries (names beginning with ".") are left out. A symbolic link to a folder is followed once:
// a link back into a folder already listed is skipped, so link loops end. A missing folder gives
// an empty text.
QString ListaCopiaCartella(const QString& sPath1, const QString& sPath2);

// Copies everything below `strFrom` into the existing folder `strTo`: OnlyNew true leaves a file
// whose target exists alone, false overwrites it. Every entry is tried even after a failure; the
// answer is true only when every folder and file reached the target (a missing source or target
// answers false).
bool CopiaCartella(const QString& strFrom, const QString& strTo, bool OnlyNew);

}  // namespace Release2
