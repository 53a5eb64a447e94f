#pragma once

#include "Infrastructure/FileSystem/AuthorizedFileResource.h"
#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/FileSystem/FolderRenameResult.h"
#include "Infrastructure/FileSystem/NoOverwriteMove.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Infrastructure/FileSystem/VolumeCapabilityProbing.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationEntrypointV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalTypesV1.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/LQError.h"
#include "Packages/Support/UUID.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BatchRenameCore {
class OperationJournalDurableStore;
class OperationJournalSession;
} // namespace BatchRenameCore

namespace LQBatchRename::Infrastructure {

// One folder of a batch and the name it should get.
struct FolderRenameIntent {
    std::string itemID;                       // the plan item; non-empty, unique in the batch
    AuthorizedFileResource source;            // the folder as its grant was opened
    StableFileIdentity expectedIdentity;      // what the folder must still be
    std::string desiredName;                  // the new leaf name
    std::optional<std::string> parentItemID;  // set when the folder's parent folder is itself in the batch
};

// What the batch's own journal is begun with.
struct FolderRenameJournalContext {
    BatchRenameCore::UUID journalID;
    BatchRenameCore::UUID requestID;
    BatchRenameCore::DigestV1 planDigest;
    BatchRenameCore::OperationEntrypointV1 entrypoint;
    std::int64_t createdAtMilliseconds = 0;
    BatchRenameCore::JournalRetentionPolicyV1 retentionPolicy;
};

// Renames folders in place as one journaled batch, in two passes: every folder that needs a new
// name first moves to a staging name in its own parent folder (".lqbr-stage-" + journal ID in
// lower case + "-" + the intent's input position), then from there to its new name. So names can
// be swapped or rotated among siblings, and no move ever replaces anything: every move is
// renameat2(RENAME_NOREPLACE).
//
// Held folders. The batch is validated as a whole before anything is touched; while validating,
// the folder that contains each intent is opened once (by its path, which is never resolved
// again) and the intent's identity is read relative to that descriptor. From then on every
// identity check and every move acts on those held descriptors: a folder's parent that was
// renamed earlier in the batch is still the same open folder, and a name swapped in behind the
// batch's back is caught by the identity check on the same descriptor, or after the move.
//
// Journal first. Each move is prepared and authorised in the batch's journal before the folder is
// touched and committed (with the identity read after it) or failed (with the code as reason)
// after; the staging folder is registered as a journal-owned artifact before the folder takes
// that name. Journal records are stamped with the executor's logical clock: raised to the
// context's creation time at the start of a batch, never lowered, and advanced by one per
// journal call, so the records of an executor never repeat a time.
//
// A move that has landed is never reported as not done: when the identity read after it fails,
// the folder has its new name in the result's runtime state and the item is recovery-required.
// Syncing the parent folder after a move is best effort for the same reason.
//
// When a batch stops after folders reached their staging names, each folder still under its
// staging name is moved back to its old name without replacing anything, as a journaled item of
// its own ("folder-<n>-restore": committed when it is back, failed with the reason when not).
// A folder the journal cannot take that item for stays under its staging name, which the journal
// records as an artifact it owns.
//
// Never throws: every failure is expressed in the returned result. Thread-safe: batches on one
// executor are independent apart from the shared logical clock.
class FolderRenameExecutor {
public:
    // The two passes of the step machine.
    enum class RenamePhase { stage, final };

    // The failure raised inside a batch and caught by the driver.
    struct ExecutionFailure : BatchRenameCore::LQError {
        FolderRenameFailureCode code = FolderRenameFailureCode::capabilityLimited;
        std::optional<std::string> itemID; // absent when the failure concerns the whole journal

        ExecutionFailure() = default;
        ExecutionFailure(FolderRenameFailureCode c, std::optional<std::string> item)
            : code(c), itemID(std::move(item)) {}
        const char* what() const noexcept override;
        friend bool operator==(const ExecutionFailure&, const ExecutionFailure&) = default;
    };

    // One intent during a batch.
    struct RuntimeItem {
        FolderRenameIntent intent;
        int originalIndex = 0;          // position of the intent in the input
        std::string currentName;        // the source name, then the staging name, then the new name
        StableFileIdentity expectedSnapshot; // what the folder must be before its next move
        bool isUnchanged = false;
        bool isStaged = false;
        bool isFinalized = false;
    };
    using RuntimeItems = std::map<std::string, RuntimeItem, std::less<>>;

    // `calls` makes every descriptor, move and sync (tests inject failures there); the identity
    // reader reads relative to the held descriptors.
    FolderRenameExecutor(std::shared_ptr<const FileIdentityReading> identityReader,
                         std::shared_ptr<const VolumeCapabilityProbing> capabilityProbe,
                         BatchRenameCore::RenameDiagnosticsV1 diagnostics,
                         FileSystemCalling& calls);
    ~FolderRenameExecutor();

    FolderRenameExecutor(const FolderRenameExecutor&) = delete;
    FolderRenameExecutor& operator=(const FolderRenameExecutor&) = delete;

    // Runs one batch to its end. `store` is where the batch's own journal is made durable.
    FolderRenameBatchResult execute(const std::vector<FolderRenameIntent>& intents,
                                    const FolderRenameJournalContext& context,
                                    std::shared_ptr<BatchRenameCore::OperationJournalDurableStore> store);

    // The time the next journal record will carry.
    std::int64_t timestampMilliseconds() const { return m_timestampMilliseconds.load(); }

    // The name rule of what the tool writes (BatchRenameCore::isWritableName).
    static bool isValidLeafName(std::string_view name);
    // ".lqbr-stage-" + journal ID (lower case) + "-" + index.
    static std::string stagingName(const BatchRenameCore::UUID& journalID, int originalIndex);
    // Where the folder is now: its parent's present path (recursively) when it has a parent in
    // the batch, else its source's folder; then its current name. Throws ExecutionFailure
    // (capabilityLimited) when an item of the chain has no runtime item.
    static std::string currentURL(const std::string& itemID, const RuntimeItems& runtimes);

    // The result of a batch refused before anything was touched.
    static FolderRenameBatchResult rejectedResult(const std::vector<FolderRenameIntent>& intents,
                                                  const ExecutionFailure& failure);
    // The result of a batch that stopped after its journal was begun.
    static FolderRenameBatchResult recoveryResult(const std::vector<FolderRenameIntent>& intents,
                                                  const RuntimeItems& runtimes, const ExecutionFailure& failure,
                                                  const std::string& journalRef);
    // The diagnostic code of a finished move ("none" for `moved`).
    static std::string diagnosticErrorCode(const NoOverwriteMoveOutcome& outcome);
    // The failure code a move outcome is raised with (and its journal reason); none for `moved`.
    static std::optional<FolderRenameFailureCode> failureCode(const NoOverwriteMoveOutcome& outcome);

private:
    struct PreparedBatch;
    struct Run;
    using Instant = std::chrono::steady_clock::time_point;

    PreparedBatch prepare(const std::vector<FolderRenameIntent>& intents) const;
    void emitPreflightFailure(const ExecutionFailure& failure, const BatchRenameCore::UUID& requestID,
                              Instant startedAt) const;
    void emitJournalFailure(const BatchRenameCore::UUID& requestID, Instant startedAt) const;

    void executeStep(const std::string& itemID, RenamePhase phase, Run& run);
    NoOverwriteMoveOutcome move(int folderFD, const std::string& from, const std::string& to) const;
    void restoreStagedFolders(Run& run);
    void restore(const std::string& itemID, Run& run);
    void syncFolder(int folderFD) const;

    // The clock value for one journal call, advancing the clock.
    std::int64_t nextTimestamp() { return m_timestampMilliseconds.fetch_add(1); }
    void raiseClock(std::int64_t atLeast);

    std::shared_ptr<const FileIdentityReading> m_identityReader;
    std::shared_ptr<const VolumeCapabilityProbing> m_capabilityProbe;
    BatchRenameCore::RenameDiagnosticsV1 m_diagnostics;
    FileSystemCalling* m_calls;
    std::atomic<std::int64_t> m_timestampMilliseconds{0};
};

} // namespace LQBatchRename::Infrastructure
