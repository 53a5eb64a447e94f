#pragma once

#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/FileSystem/Unreached/FileProcessingPlannerV1.h"
#include "Infrastructure/FileSystem/FileProcessingResultV1.h"
#include "Infrastructure/FileSystem/NoOverwriteMove.h"
#include "Packages/Support/FileSystemCalling.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace LQBatchRename::Infrastructure {

// Runs file processing plans item by item — rename in place, move into the destination folder,
// or copy there — never replacing anything, and undoes a finished batch once, last item first.
//
// Before each effect the item's identity (and the destination's) is read again and compared with
// the planned one; after it, the target's identity and content digest are kept as the evidence
// that undo checks before it touches anything. Every step is told to the journal. Failures are
// data: neither execute nor undo throws. A move or copy that has landed is never reported as
// failed or retryable because of what went wrong after it (reading its identity, syncing the
// folder, the journal): such an item is recovery-required.
//
// Thread-safe. The only state is the undo evidence per batch, which lives as long as the executor.
class FileProcessingExecutorV1 {
public:
    using CancellationCheck = std::function<bool()>;

    // `calls` makes every system call of the executor. A null `mover` means the Linux
    // no-overwrite move built on `identityReader`.
    FileProcessingExecutorV1(std::shared_ptr<const FileIdentityReading> identityReader,
                             std::shared_ptr<FileProcessingJournalV1> journal,
                             std::shared_ptr<const NoOverwriteFileSystemEffecting> mover, FileSystemCalling& calls);

    // `isCancelled` is asked before every item; an empty check never cancels.
    FileProcessingBatchResultV1 execute(const FileProcessingPlanV1& plan, const CancellationCheck& isCancelled);
    FileProcessingBatchResultV1 undo(const BatchRenameCore::UUID& batchID, const CancellationCheck& isCancelled);

private:
    struct UndoItem {
        std::string itemID;
        AuthorizedFileResource source; // as planned
        std::string targetURL;         // where the item is now
        StableFileIdentity targetIdentity;
        BatchRenameCore::DigestV1 targetContentDigest;
        FileProcessingModeV1 mode;
    };
    struct ItemOutcome;

    ItemOutcome executeItem(const FileProcessingPlanV1& plan, const FileProcessingPlannedItemV1& item);
    void undoItem(const UndoItem& entry);
    bool existsAt(const std::string& path);
    BatchRenameCore::DigestV1 contentDigest(const std::string& path, bool isDirectory);

    std::shared_ptr<const FileIdentityReading> m_identityReader;
    std::shared_ptr<FileProcessingJournalV1> m_journal;
    std::shared_ptr<const NoOverwriteFileSystemEffecting> m_mover;
    FileSystemCalling* m_calls;

    std::mutex m_mutex; // guards m_undoItems only; never held across a call out
    std::map<BatchRenameCore::UUID, std::vector<UndoItem>> m_undoItems;
};

} // namespace LQBatchRename::Infrastructure
