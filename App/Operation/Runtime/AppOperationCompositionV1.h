#pragma once

#include "App/Operation/Runtime/AppOperationInterfacesV1.h"
#include "App/Workspace/WorkspaceUndoDepth.h"
#include "Infrastructure/Operation/FoundationOperationRetentionV1.h"
#include "Infrastructure/Operation/RelaunchRecoveryInspectingV1.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"
#include "Packages/Support/ColdBytes.h"
#include "Packages/Support/FileSystemCalling.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace LQBatchRename {

struct RelaunchRecoveryFindingsV1;

namespace Infrastructure {
class FileSystemCalling;
class FoundationOperationJournalStoreV1;
class FoundationOperationRecoveryEvidenceStoreV1;
class InMemoryProcessingDestinationGrantStoreV1;
class OperationBatchRecordStoreV1;
} // namespace Infrastructure

// What the composition is built from. Nothing here is read from the environment except by
// `standard`; tests and tools point the folders at a temporary place.
struct AppOperationCompositionOptionsV1 {
    // The application's data folder (…/LQBatchRename). Journals live in "OperationJournals" and
    // recovery evidence in "OperationRecoveryEvidence" below it; neither is created here.
    std::string dataDirectory;
    // The application's state folder (…/LQBatchRename under the state home). Diagnostic lines go
    // to "logs" below it. Empty: diagnostics are disabled (unless `diagnostics` is given).
    std::string stateDirectory;
    // Where progress callbacks run. Required.
    std::shared_ptr<MainExecutor> mainExecutor;
    // Milliseconds since 1970, truncated toward zero. Empty: the system clock.
    std::function<std::int64_t()> wallClockMilliseconds;
    // Destination folders registered by the workspace (move and copy modes). May be null.
    std::shared_ptr<const Infrastructure::InMemoryProcessingDestinationGrantStoreV1> destinationGrantStore;
    // Replaces the file-sink diagnostics built from `stateDirectory` when present.
    std::optional<BatchRenameCore::RenameDiagnosticsV1> diagnostics;
    // Where what undo reads of a feature's executed batches older than its newest is kept until an
    // undo reaches it. Null: it stays in memory. The standard options keep it in unnamed files of
    // the data folder (see withColdStoreInDataDirectory).
    std::shared_ptr<BatchRenameCore::ColdByteStore> coldStore;
    // A batch of at least this many items is kept there as soon as it has run, the newest too.
    std::size_t setAsideFromItems = kUndoKeptOnDiskFromItems;
    // How large the journal folder may grow besides the journals' retention by age.
    Infrastructure::FoundationOperationRetentionLimitsV1 retentionLimits;
    // The system calls through which every part reaches the disk (files, journals, evidence,
    // records); it must outlive the composition. Null: the Linux calls.
    Infrastructure::FileSystemCalling* calls = nullptr;
    // The largest journal one batch may write (0: as large as the journal reader takes); a batch
    // whose journal could grow past it is refused before it starts.
    std::size_t maximumJournalBytes = 0;

    // The folders the application uses: $XDG_DATA_HOME/LQBatchRename and
    // $XDG_STATE_HOME/LQBatchRename (with the usual fallbacks below $HOME).
    static AppOperationCompositionOptionsV1 standard(std::shared_ptr<MainExecutor> mainExecutor);
    // `coldStore` set to unnamed files of `dataDirectory` (nothing is created until a batch is set
    // aside; where the folder does not exist then, everything stays in memory).
    void withColdStoreInDataDirectory(Infrastructure::FileSystemCalling& calls);
};

// Builds the operation side of the application in one synchronous call: the on-disk journal and
// recovery evidence stores, diagnostics, the rename families' prepared stores, planners, item
// adapters and undo and redo handlers, the execution engine and the runtime; plus the relaunch
// recovery inspector over the same two stores. The journals' retention (terminal and recovery
// retention below, and the bound by size of FoundationOperationRetentionLimitsV1) is applied,
// journals with their recovery evidence and batch records, when a batch starts (before its
// journal's first snapshot) and before each relaunch inspection. A batch's recovery evidence goes
// as soon as its journal finishes (on a thread of its own); the start's look removes what earlier runs left of it beyond
// what their unfinished journals may still need.
//
// Batch creation (createFiles, createFolders) is previewed and executed, never undone: its
// undo is refused with undoUnavailable.
//
// Creating a composition starts no thread, creates no folder and reads nothing from disk. The
// value is cheap to copy; every copy refers to the same objects, which live as long as any copy
// (or any runtime or inspector handed out) does. Two compositions share nothing but what the
// options pass in.
class AppOperationCompositionV1 {
public:
    static constexpr std::int64_t terminalRetentionMilliseconds = 86'400'000;
    static constexpr std::int64_t recoveryRetentionMilliseconds = 604'800'000;
    static constexpr const char* journalFolderName = "OperationJournals";
    static constexpr const char* evidenceFolderName = "OperationRecoveryEvidence";
    static constexpr const char* logFolderName = "logs";
    // What each batch was asked to do and the user's answers to the notices of unfinished ones.
    static constexpr const char* batchRecordFolderName = "OperationRecoveryBatches";

    static AppOperationCompositionV1 make(const AppOperationCompositionOptionsV1& options);
    static AppOperationCompositionV1 makeDefault(std::shared_ptr<MainExecutor> mainExecutor);

    // The evidence folder that belongs to a journal folder: its sibling "OperationRecoveryEvidence".
    static std::string evidenceDirectory(const std::string& journalDirectory);
    // Its sibling "OperationRecoveryBatches".
    static std::string batchRecordDirectory(const std::string& journalDirectory);

    const std::shared_ptr<AppOperationRuntimeV1>& runtime() const { return m_runtime; }
    const std::shared_ptr<AppOperationRelaunchRecoveryInspectingV1>& relaunchRecoveryInspector() const {
        return m_inspector;
    }

    // The stores below the runtime, for the launch-time inspection and for tests.
    const std::shared_ptr<Infrastructure::FoundationOperationJournalStoreV1>& journalStore() const { return m_journalStore; }
    const std::shared_ptr<Infrastructure::FoundationOperationRecoveryEvidenceStoreV1>& recoveryEvidenceStore() const {
        return m_evidenceStore;
    }
    const BatchRenameCore::RenameDiagnosticsV1& diagnostics() const { return m_diagnostics; }
    // The records the runtime keeps of each batch (see RecordingAppOperationRuntimeV1).
    const std::shared_ptr<Infrastructure::OperationBatchRecordStoreV1>& batchRecords() const { return m_batchRecords; }
    // Where finished batches' evidence is released, off the batch's thread.
    const std::shared_ptr<Infrastructure::FinishedJournalEvidenceReleaserV1>& evidenceReleaser() const {
        return m_evidenceReleaser;
    }
    // The start's look at what earlier runs left (RelaunchRecoveryStartV1), after the journals'
    // retention is applied. Blocking; never throws.
    RelaunchRecoveryFindingsV1 inspectAtStart() const;
    // The clock the runtime and the inspector read.
    const std::function<std::int64_t()>& wallClock() const { return m_wallClock; }

private:
    AppOperationCompositionV1(std::shared_ptr<AppOperationRuntimeV1> runtime,
                              std::shared_ptr<AppOperationRelaunchRecoveryInspectingV1> inspector,
                              std::shared_ptr<Infrastructure::FoundationOperationJournalStoreV1> journalStore,
                              std::shared_ptr<Infrastructure::FoundationOperationRecoveryEvidenceStoreV1> evidenceStore,
                              BatchRenameCore::RenameDiagnosticsV1 diagnostics);

    std::shared_ptr<AppOperationRuntimeV1> m_runtime;
    std::shared_ptr<AppOperationRelaunchRecoveryInspectingV1> m_inspector;
    std::shared_ptr<Infrastructure::FoundationOperationJournalStoreV1> m_journalStore;
    std::shared_ptr<Infrastructure::FoundationOperationRecoveryEvidenceStoreV1> m_evidenceStore;
    BatchRenameCore::RenameDiagnosticsV1 m_diagnostics;
    std::shared_ptr<Infrastructure::OperationBatchRecordStoreV1> m_batchRecords;
    std::function<std::int64_t()> m_wallClock;
    Infrastructure::FoundationOperationRetentionLimitsV1 m_retentionLimits;
    std::shared_ptr<Infrastructure::FinishedJournalEvidenceReleaserV1> m_evidenceReleaser;
    Infrastructure::FileSystemCalling* m_calls = nullptr;
};

// Wires the runtime over given stores (the composition's second half).
struct AppOperationRuntimeFactoryV1 {
    AppOperationRuntimeFactoryV1() = delete;

    // `journalStore` and `mainExecutor` are required; `recoveryEvidenceStore`,
    // `destinationGrantStore` and `batchRecords` may be null. `wallClockMilliseconds` empty: the
    // system clock. Every part reaches the disk through `calls`. `batchRecords`: an undo of a
    // time-attribute batch keeps its record there while it runs (the batch's own record names the
    // items), and the records whose batches' journals the retention removes go with them.
    // `evidenceReleaser`: where finished journals' evidence is released (a new one over
    // `recoveryEvidenceStore` when null). `setAsideFromItems`: see OperationCoreAppRuntimeV1.
    static std::shared_ptr<AppOperationRuntimeV1>
    make(Infrastructure::FileSystemCalling& calls,
         std::shared_ptr<Infrastructure::FoundationOperationJournalStoreV1> journalStore,
         std::shared_ptr<Infrastructure::FoundationOperationRecoveryEvidenceStoreV1> recoveryEvidenceStore,
         BatchRenameCore::RenameDiagnosticsV1 diagnostics,
         std::shared_ptr<const Infrastructure::InMemoryProcessingDestinationGrantStoreV1> destinationGrantStore,
         std::shared_ptr<MainExecutor> mainExecutor, std::function<std::int64_t()> wallClockMilliseconds = {},
         std::shared_ptr<BatchRenameCore::ColdByteStore> coldStore = nullptr,
         std::shared_ptr<Infrastructure::OperationBatchRecordStoreV1> batchRecords = nullptr,
         Infrastructure::FoundationOperationRetentionLimitsV1 retentionLimits = {},
         std::shared_ptr<Infrastructure::FinishedJournalEvidenceReleaserV1> evidenceReleaser = nullptr,
         std::size_t setAsideFromItems = kUndoKeptOnDiskFromItems);
};

} // namespace LQBatchRename
