#pragma once

#include <QtGlobal>

// The largest answer a web transfer takes (an import's page or file, a tracking service's answer):
// Main\MaxDownloadMB megabytes of the settings, 100 MB when unset or not a positive number, at
// most a terabyte.
namespace DownloadCap {

qint64 maxBytes();

}  // namespace DownloadCap
