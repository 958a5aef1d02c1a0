#include "DownloadBatch.h"

#include "Database.h"

namespace DownloadBatch {

End end(std::unique_ptr<vdb::Transaction>& batch)
{
    if (!batch) {
        return End::NoneOpen;
    }
    // Let go of before the commit: a failed commit rolls the batch back as it is dropped.
    std::unique_ptr<vdb::Transaction> taken = std::move(batch);
    try {
        taken->commit();
    } catch (const vdb::DbError&) {
        return End::RolledBack;
    }
    return End::Committed;
}

}  // namespace DownloadBatch
