#pragma once

// The end of one batch of a mailbox download's database writes, as the bounce and the
// subscription downloads both end theirs.

#include <memory>

namespace vdb {
class Transaction;
}

namespace DownloadBatch {

enum class End {
    NoneOpen,    // no batch was open: nothing was written
    Committed,   // the batch's writes are in the database
    RolledBack,  // the commit failed and the batch's writes were taken back
};

// Commits and lets go of `batch` (left empty whatever the outcome).
End end(std::unique_ptr<vdb::Transaction>& batch);

}  // namespace DownloadBatch
