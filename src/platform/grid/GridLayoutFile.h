#pragma once

// Layout files of a grouping grid: a small JSON document of our own, written whole or not at all.
// Reading checks every value; a file that is missing, unreadable or describes columns the grid
// does not have is refused and changes nothing.

#include <QString>

#include "GridLayoutState.h"

namespace GridLayoutFile {

inline constexpr const char* FormatName = "velmora-grid-layout";
inline constexpr int FormatVersion = 1;

// False when the file could not be written (the old file, if any, is then unchanged).
bool save(const QString& path, const GridLayoutState& state);
// Reads `path` into `state`. `knownColumns` lists the design indexes the grid has: a file must
// name each of them exactly once. False (and `state` untouched) for any fault.
bool load(const QString& path, const QVector<int>& knownColumns, GridLayoutState* state);

QByteArray toJson(const GridLayoutState& state);
bool fromJson(const QByteArray& json, const QVector<int>& knownColumns, GridLayoutState* state);

}  // namespace GridLayoutFile
