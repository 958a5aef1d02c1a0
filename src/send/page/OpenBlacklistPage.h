#pragma once

// The blacklist page's boxes as they stand, for a run started while that page is loaded.

#include <QString>

#include <optional>
#include <utility>

namespace OpenBlacklistPage {
// The addresses and the domains, one entry per line, after the page has stored its pending
// edits; nothing when the page is not loaded.
std::optional<std::pair<QString, QString>> boxes();
}  // namespace OpenBlacklistPage
