#pragma once

// Folder and name of a full file name, existence of a file, and one-file copies.

#include <QString>

namespace Release2 {

// Split at the later of the last "/" and the last "\": the folder without the separator (empty
// when there is none) and the name after it (the whole text when there is none).
QString FileGetPath(const QString& sFullPath);
QString FileGetFilename(const QString& sFullPath);

// True when sFile names an ordinary, visible file (not a folder, not a hidden "." file). The name
// is taken as it stands: "*" and "?" are ordinary characters here.
bool IsFileExisting(const QString& sFile);
// True when a visible ordinary file in the pattern's folder matches its name pattern ("*", "?").
bool IsFileMatching(const QString& sPattern);

// Copies Source to Destination, replacing it unless OnlyNew is true and Destination exists. The
// target is written whole or not at all. True when the copy was made or, with OnlyNew, was not
// needed; false on any failure.
bool FileCopy2(const QString& Source, const QString& Destination, bool OnlyNew);

}  // namespace Release2
