#pragma once

// A seam for tests of the password conversions: the hook is called at each stage of a
// conversion that copies the file, with the path of the copy; a hook that throws makes the
// conversion fail at that point (it must then clean up and leave the original as it was).
// Nothing but tests sets it.

#include <QString>

#include <functional>

namespace vdb {

enum class ConversionStage {
    Exported,  // the copy is complete and detached, not yet verified
    Verified,  // the copy opened with the new key and holds the same tables and rows
    Synced,  // the copy is on disk; the rename comes next
};

using ConversionHook = std::function<void(ConversionStage stage, const QString& copyPath)>;

// Sets the hook (an empty function removes it).
void setConversionHook(ConversionHook hook);

}  // namespace vdb
