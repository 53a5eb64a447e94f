/*
 * Builds the operation runtime and decides which of its parts share an instance.
 * AppOperationCompositionV1::make settles the clock, the diagnostics and the file system calls,
 * creates the stores under the data directory and hands them to
 * AppOperationRuntimeFactoryV1::make, which adds planners, adapters, undo handlers and prepared
 * stores. The engine writes its journal through a wrapper that applies retention before a new
 * journal and releases recovery evidence after a finished one. Relaunch inspection works on the
 * same stores, after retention. Within a family, the prepared store links the steps, so planner
 * and adapter must hold the same one.
 */
#include "App/Operation/Runtime/AppOperationCompositionV1.h"

#include "App/Operation/Runtime/RecordingAppOperationRuntimeV1.h"
#include "App/Operation/Runtime/RelaunchRecoveryStartV1.h"
#include "Infrastructure/Operation/OperationBatchRecordStoreV1.h"

#include "App/Operation/Attributes/AttributeBatchExecutionAdapterV1.h"
#include "App/Operation/Attributes/AttributeOperationPlannerV1.h"
#include "App/Operation/Attributes/AttributePreparedPlanStoreV1.h"
#include "App/Operation/Attributes/AttributeUndoHandlerV1.h"
#include "App/Operation/Creation/CreationBatchExecutionAdapterV1.h"
#include "App/Operation/Creation/CreationOperationPlannerV1.h"
#include "App/Operation/Creation/CreationPreparedPlanStoreV1.h"
#include "App/Operation/Creation/FoundationCreationEffectV1.h"
#include "App/Operation/FileRename/FileRenameBatchExecutionAdapterV1.h"
#include "App/Operation/FileRename/FileRenameOperationPlannerV1.h"
#include "App/Operation/FileRename/FileRenamePreparedItemStoreV1.h"
#include "App/Operation/FileRename/FileRenameRecoveryHandlerV1.h"
#include "App/Operation/FolderRename/FolderRenameBatchExecutionAdapterV1.h"
#include "App/Operation/FolderRename/FolderRenameOperationPlannerV1.h"
#include "App/Operation/FolderRename/FolderRenamePreparedItemStoreV1.h"
#include "App/Operation/FolderRename/FolderRenameRecoveryHandlerV1.h"
#include "App/Operation/Rename/RenameUndoHandlerRouterV1.h"
#include "App/Operation/Runtime/AppOperationPlannerRouterV1.h"
#include "App/Operation/Runtime/AppOperationPreparedStoresV1.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Runtime/OperationCoreAppRuntimeV1.h"
#include "App/Operation/Runtime/UnavailableAppOperationRetryPlannerV1.h"
#include "Features/Attributes/Execution/AttributeTimestampWriter.h"
#include "Infrastructure/Diagnostics/RenameDiagnosticOSLogReceiverV1.h"
#include "Infrastructure/FileAccess/FileAccessCoordinator.h"
#include "Infrastructure/FileAccess/InMemoryProcessingDestinationGrantStoreV1.h"
#include "Infrastructure/FileSystem/FileColdByteStore.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/LinuxNoOverwriteFileSystemEffect.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"
#include "Infrastructure/Operation/FoundationOperationRelaunchEvidenceReaderV1.h"
#include "Infrastructure/Operation/FoundationOperationRelaunchRecoveryInspectorV1.h"
#include "Infrastructure/Operation/FoundationOperationRetentionV1.h"
#include "Infrastructure/Operation/OperationStorageLocations.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorJournalItemDescribing.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionAdapterRouterV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalTypesV1.h"
#include "Packages/BatchRenameCore/RuleDomain/PinnedWindowsChineseConverter.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineProcessor.h"
#include "Packages/Support/DiagnosticLogFileSink.h"
#include "Packages/Support/Logger.h"

#include <cassert>
#include <chrono>
#include <filesystem>
#include <map>
#include <utility>

namespace LQBatchRename {

using namespace Infrastructure;
using BatchRenameCore::RenameDiagnosticsV1;

namespace {

// Milliseconds since the epoch, used wherever no clock is supplied. The system clock follows
// changes to the system time, so a later reading can be smaller than an earlier one.
std::int64_t appOperationCompositionSystemMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Normalises the text alone, without touching the disk: symbolic links are not resolved and a
// relative path stays relative. "/a/b/../c/" becomes "/a/c/" and then "/a/c". The size check keeps
// "/" itself, and an empty path stays empty.
std::string standardised(const std::string& path) {
    std::string out = std::filesystem::path(path).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}


// The planner slot of a family this build does not carry: every preview is refused before
// anything is read.
class UnavailableFamilyPlannerV1 final : public AppOperationFamilyPlanningV1 {
public:
    AppOperationPreviewProjectionV1 makePreview(const AppOperationPreviewCommandV1& command,
                                                const BatchRenameCore::UUID&) override {
        throw AppOperationRuntimeErrorV1::operationFamilyUnavailable(command.family);
    }
};

// Applies the journals' retention (by age and by size) at the wall clock's time; never throws.
void applyRetention(FoundationOperationJournalStoreV1& journalStore, FoundationOperationRecoveryEvidenceStoreV1* evidenceStore,
                    OperationBatchRecordStoreV1* batchRecords, const std::function<std::int64_t()>& nowMilliseconds,
                    FoundationOperationRetentionLimitsV1 limits) noexcept {
    // The function is noexcept, so anything that escaped this block would end the process.
    // Swallowing it also means that a failed clean-up cannot stop the batch whose first flush
    // triggered it.
    try {
        applyOperationRetention(journalStore, evidenceStore, nowMilliseconds(), batchRecords, limits);
    } catch (...) {
        // A failing clock: retention waits for the next batch or launch.
    }
}

// The journal store as the runtime's engine sees it: before the first snapshot of a new journal
// (a batch starting) the journals' retention is applied, so the folders stay bounded over days
// of use; once a journal's "journal-finished" record is durable, the recovery evidence of its
// items goes, on the releaser's thread (nothing reads it again). The journal store holds every
// record, so a session hands over only the latest ones: the items are gathered here as their
// "item-prepared" records pass. Everything else passes through.
class RetentionApplyingJournalStoreV1 final : public BatchRenameCore::OperationJournalIncrementalDurableStore {
public:
    // The evidence store, the batch records and the releaser may each be null, but the journal
    // store may not: every forwarding method dereferences it unchecked.
    RetentionApplyingJournalStoreV1(std::shared_ptr<FoundationOperationJournalStoreV1> journalStore,
                                    std::shared_ptr<FoundationOperationRecoveryEvidenceStoreV1> evidenceStore,
                                    std::shared_ptr<OperationBatchRecordStoreV1> batchRecords,
                                    std::shared_ptr<FinishedJournalEvidenceReleaserV1> evidenceReleaser,
                                    std::function<std::int64_t()> nowMilliseconds, FoundationOperationRetentionLimitsV1 limits)
        : m_journalStore(std::move(journalStore)),
          m_evidenceStore(std::move(evidenceStore)),
          m_batchRecords(std::move(batchRecords)),
          m_evidenceReleaser(std::move(evidenceReleaser)),
          m_nowMilliseconds(std::move(nowMilliseconds)),
          m_limits(limits) {}

    // Writes a whole journal. Retention, if due, comes before the write and the release of
    // evidence after it.
    void flush(const BatchRenameCore::OperationJournalV1& journal) override {
        // A journal holding just its "journal-created" record is a new one. Any later snapshot has
        // more records or another first one, so retention runs once per batch start and not on
        // every flush. Running it ahead of the write means the new journal is not yet in the store
        // when old ones are chosen.
        if (journal.records.size() == 1 &&
            journal.records.front().event.kind == BatchRenameCore::JournalEventKindV1::journalCreated)
            applyRetention(*m_journalStore, m_evidenceStore.get(), m_batchRecords.get(), m_nowMilliseconds, m_limits);
        // If this throws, the release below is skipped, so evidence stays on disk as long as the
        // finish is not known to be durable.
        m_journalStore->flush(journal);
        // A snapshot that already has a terminal state names its own items, so the items gathered
        // in m_prepared are not consulted here.
        if (m_evidenceReleaser && journal.terminalState()) m_evidenceReleaser->release(journal);
    }
    bool holdsEveryRecord() const override { return m_journalStore->holdsEveryRecord(); }
    std::optional<std::size_t> journalByteLimit() const override { return m_journalStore->journalByteLimit(); }
    std::optional<BatchRenameCore::OperationJournalV1> storedJournal(const BatchRenameCore::UUID& journalID) override {
        return m_journalStore->storedJournal(journalID);
    }
    // The store must accept the record before afterAppend sees it: a throwing append neither
    // gathers an item nor releases evidence.
    void append(const BatchRenameCore::JournalRecordV1& record, const BatchRenameCore::OperationJournalV1& journal) override {
        m_journalStore->append(record, journal);
        afterAppend(record, journal);
    }
    // Same order as append, for a record whose canonical text the caller has already made; both
    // paths must end in afterAppend, or items that pass through one of them would be missed.
    void appendEncoded(const BatchRenameCore::JournalRecordV1& record, const BatchRenameCore::OperationJournalV1& journal,
                       std::string_view canonicalRecord) override {
        m_journalStore->appendEncoded(record, journal, canonicalRecord);
        afterAppend(record, journal);
    }

private:
    // The prepared items of a journal whose records this process appended since its first one.
    struct PreparedItems {
        // Decides at the finish whether items can be trusted to be complete. It is set once, when
        // the journal's entry is created, and not changed afterwards.
        bool whole = false; // the first record appended here followed "journal-created"
        FinishedJournalEvidenceReleaserV1::Items items;
    };

    // After a durable record: an item is gathered; a finish releases the journal's items.
    void afterAppend(const BatchRenameCore::JournalRecordV1& record, const BatchRenameCore::OperationJournalV1& journal) {
        using Kind = BatchRenameCore::JournalEventKindV1;
        // Without a releaser nothing would ever consume the gathered items, so none are kept and
        // m_prepared stays empty.
        if (!m_evidenceReleaser) return;
        // The other kinds of record leave before the lock is taken. They also create no entry, so
        // the first record noticed for a journal may have a higher sequence than the first one
        // appended.
        if (record.event.kind != Kind::itemPrepared && record.event.kind != Kind::journalFinished) return;
        std::unique_lock lock(m_preparedMutex);
        // Finds the journal's entry or creates it in one lookup. A finish without any item before
        // it creates one too, which is then moved out and erased below.
        const auto [found, isNew] = m_prepared.try_emplace(journal.journalID);
        if (isNew) {
            // Sequence 1 is the record right after "journal-created". If the first item seen here
            // has sequence 1, no earlier item can be missing. If it has sequence 6, five records
            // after the creation went by unseen or were of other kinds; the code does not tell
            // these apart and uses the slower ways below at the finish.
            found->second.whole = record.sequence == 1;
            // The collection comes from the releaser, which is also the one that takes it back in
            // release.
            found->second.items = m_evidenceReleaser->newItems();
        }
        if (record.event.kind == Kind::itemPrepared) {
            // The event's item is optional; a record without one adds nothing. The item's ID is
            // kept with both its source and its final target reference.
            if (const auto& item = record.event.item)
                found->second.items.add({item->itemID, item->sourceReference, item->finalTargetReference});
            return;
        }
        // The entry is moved out and erased while the mutex is held, and the mutex is let go
        // before the release. Reading a journal back from the store can take time, and appends for
        // other journals need not wait for it. The iterator is no longer valid after the erase, so
        // only the local copy is used from here on.
        PreparedItems finished = std::move(found->second);
        m_prepared.erase(found);
        lock.unlock();
        // Three sources for the items, cheapest first: those gathered here, the journal passed in,
        // and the stored journal.
        if (finished.whole) {
            m_evidenceReleaser->release(std::move(finished.items));
        } else if (journal.records.size() == static_cast<std::size_t>(journal.recordCount)) {
            // Equal counts mean that the journal in memory has dropped no records: with 7 held of
            // 7 it names every item. With 3 held of 7, earlier items could be missing, so the
            // store is read instead.
            m_evidenceReleaser->release(journal);
        } else {
            // Begun by an earlier process: the items before are read back from the store.
            try {
                // The finish record is already durable at this point, so a failed read must not
                // reach the caller of append as if the append had failed.
                if (const auto stored = m_journalStore->loadJournal(journal.journalID)) m_evidenceReleaser->release(*stored);
            } catch (...) {
                // Unreadable now: the next start's sweep removes what is left.
            }
        }
    }

    std::shared_ptr<FoundationOperationJournalStoreV1> m_journalStore;
    std::shared_ptr<FoundationOperationRecoveryEvidenceStoreV1> m_evidenceStore;
    std::shared_ptr<OperationBatchRecordStoreV1> m_batchRecords;
    std::shared_ptr<FinishedJournalEvidenceReleaserV1> m_evidenceReleaser;
    std::function<std::int64_t()> m_nowMilliseconds;
    FoundationOperationRetentionLimitsV1 m_limits;
    // Guards m_prepared across appends. It is not held while a finished journal's evidence is
    // released or its records are loaded.
    std::mutex m_preparedMutex;
    std::map<BatchRenameCore::UUID, PreparedItems> m_prepared; // under m_preparedMutex
};

// The relaunch inspector together with what it reads through: the inspector itself holds plain
// references, so this owner keeps the stores and the evidence reader alive with it. Each
// inspection first removes the evidence temporary files that earlier processes left and applies
// the journals' retention, so that expired journals and their evidence are neither kept nor
// loaded.
class OwningRelaunchRecoveryInspectorV1 final : public AppOperationRelaunchRecoveryInspectingV1 {
public:
    // The clock is used twice: it is copied into m_nowMilliseconds first and moved into the
    // inspector last. Moving it at the first use would leave the inspector with an empty function.
    // The calls are not owned here and must outlive this object.
    OwningRelaunchRecoveryInspectorV1(std::shared_ptr<FoundationOperationJournalStoreV1> journalStore,
                                      std::shared_ptr<FoundationOperationRecoveryEvidenceStoreV1> evidenceStore,
                                      std::function<std::int64_t()> nowMilliseconds, FileSystemCalling& calls,
                                      FoundationOperationRetentionLimitsV1 limits)
        : m_journalStore(std::move(journalStore)),
          m_evidenceStore(std::move(evidenceStore)),
          m_nowMilliseconds(nowMilliseconds),
          m_limits(limits),
          m_evidenceReader(*m_evidenceStore, m_identityReader, calls),
          m_inspector(*m_journalStore, m_evidenceReader, std::move(nowMilliseconds)) {}

    AppOperationRelaunchRecoveryStateV1 inspectAtLaunch() override {
        if (m_evidenceStore) m_evidenceStore->removeStaleTemporaries();
        // No batch records are passed here, so this inspection leaves them out of retention;
        // inspectAtStart on the composition does pass them.
        applyRetention(*m_journalStore, m_evidenceStore.get(), nullptr, m_nowMilliseconds, m_limits);
        return m_inspector.inspectAtLaunch();
    }

private:
    std::shared_ptr<FoundationOperationJournalStoreV1> m_journalStore;
    std::shared_ptr<FoundationOperationRecoveryEvidenceStoreV1> m_evidenceStore;
    std::function<std::int64_t()> m_nowMilliseconds;
    FoundationOperationRetentionLimitsV1 m_limits;
    // The order of these last three members matters. The evidence reader is built over the
    // identity reader and the inspector over the evidence reader, and members are constructed in
    // declaration order and destroyed in reverse. Moving the inspector up would have it refer to a
    // reader that does not exist yet.
    LinuxFileIdentityReader m_identityReader;
    FoundationOperationRelaunchEvidenceReaderV1 m_evidenceReader;
    FoundationOperationRelaunchRecoveryInspectorV1 m_inspector;
};

// The record of an undo of a time-attribute batch: the batch's own record names its items, the
// handler the times it writes back.
AttributeUndoHandlerV1::UndoRecording attributeUndoRecording(std::shared_ptr<OperationBatchRecordStoreV1> records,
                                                             std::function<std::int64_t()> clock) {
    // Both functions capture the store's shared pointer by value, so the store lives as long as
    // the handler keeps them.
    AttributeUndoHandlerV1::UndoRecording recording;
    recording.begin = [records, clock](const BatchRenameCore::UUID& original,
                                       const std::vector<AttributeUndoHandlerV1::RestoredItem>& items)
        -> std::optional<BatchRenameCore::UUID> {
        // The undo's record is derived from that of the original batch. Without the original there
        // is nothing to derive it from, and begin reports that no record was made.
        const auto bytes = records->readRecord(original);
        if (!bytes) return std::nullopt;
        // Times are grouped by item ID. Two entries with the same ID add to one list, and an item
        // without mutations still gets an entry with an empty list, because the lookup creates it.
        std::map<std::string, std::vector<OperationBatchManifestV1::RestoreTime>> times;
        for (const auto& item : items) {
            auto& restore = times[item.itemID];
            // Each mutation keeps its kind as text and its time as separate seconds and
            // nanoseconds, so no precision is lost by merging them into one number.
            for (const auto& mutation : item.mutations) {
                restore.push_back({std::string(BatchRenameCore::rawValue(mutation.kind)), mutation.value.secondsSince1970,
                                   mutation.value.nanoseconds});
            }
        }
        // The undo gets an ID of its own, so its record is stored beside the original batch's
        // record and does not replace it.
        const BatchRenameCore::UUID undoID = BatchRenameCore::UUID::random();
        // Decoding, building and writing can each fail. Such a failure is logged and turned into
        // an empty result, so the caller gets an ID only for a record that was written.
        try {
            const auto manifest = RecordingAppOperationRuntimeV1::attributeUndoManifest(
                OperationBatchManifestV1::decode(*bytes), undoID, clock(), times);
            if (!manifest) return std::nullopt;
            records->writeRecord(undoID, manifest->encode());
        } catch (const std::exception& error) {
            BatchRenameCore::Logger(std::string(BatchRenameCore::Logger::applicationSubsystem), "relaunch-recovery")
                .log(BatchRenameCore::LogLevel::error, "attribute undo record not written request=" + original.lowercaseString() +
                                                           " error=" + error.what());
            return std::nullopt;
        }
        return undoID;
    };
    // Removes a record by its key; for a record made by begin, that is the ID it returned.
    recording.end = [records](const BatchRenameCore::UUID& key) { records->removeRecord(key); };
    return recording;
}

// Diagnostics given in the options win, even over a state directory. Without either, they are
// disabled; with a state directory alone, the general, preview and execution sinks all go to its
// log folder.
RenameDiagnosticsV1 diagnosticsFor(const AppOperationCompositionOptionsV1& options) {
    if (options.diagnostics) return *options.diagnostics;
    if (options.stateDirectory.empty()) return RenameDiagnosticsV1::disabled();
    // The sinks open their files on the first line they write, not here.
    const auto folder = std::filesystem::path(standardised(options.stateDirectory)) / AppOperationCompositionV1::logFolderName;
    return makeProductionRenameDiagnosticsV1(std::make_shared<DiagnosticLogFileSink>(folder),
                                             DiagnosticLogFileSink::makePreviewSink(folder),
                                             DiagnosticLogFileSink::makeExecutionSink(folder));
}

} // namespace

AppOperationCompositionOptionsV1 AppOperationCompositionOptionsV1::standard(std::shared_ptr<MainExecutor> mainExecutor) {
    // The cold store is built from dataDirectory, so that field has to be filled in before
    // withColdStoreInDataDirectory is called. If there is no default log folder, stateDirectory
    // stays as it was created, which diagnosticsFor checks for.
    AppOperationCompositionOptionsV1 options;
    options.dataDirectory = OperationStorageLocations::applicationDataDirectory();
    // The sink's default folder is the state folder's "logs"; without a home there is no log.
    if (const auto logs = DiagnosticLogFileSink::defaultDirectory()) options.stateDirectory = logs->parent_path().string();
    options.mainExecutor = std::move(mainExecutor);
    options.withColdStoreInDataDirectory(LinuxFileSystemCalls::shared());
    return options;
}

void AppOperationCompositionOptionsV1::withColdStoreInDataDirectory(FileSystemCalling& calls) {
    // An empty data directory gives no cold store, and replaces one set earlier with null. The
    // folder is fixed at this call: changing dataDirectory afterwards does not move the store, so
    // call this again after such a change.
    coldStore = dataDirectory.empty() ? nullptr : std::make_shared<FileColdByteStore>(standardised(dataDirectory), calls);
}

// Takes only part of the state. The batch records, clock, limits, releaser and calls are set by
// make afterwards.
AppOperationCompositionV1::AppOperationCompositionV1(std::shared_ptr<AppOperationRuntimeV1> runtime,
                                                     std::shared_ptr<AppOperationRelaunchRecoveryInspectingV1> inspector,
                                                     std::shared_ptr<FoundationOperationJournalStoreV1> journalStore,
                                                     std::shared_ptr<FoundationOperationRecoveryEvidenceStoreV1> evidenceStore,
                                                     RenameDiagnosticsV1 diagnostics)
    : m_runtime(std::move(runtime)),
      m_inspector(std::move(inspector)),
      m_journalStore(std::move(journalStore)),
      m_evidenceStore(std::move(evidenceStore)),
      m_diagnostics(std::move(diagnostics)) {}

std::string AppOperationCompositionV1::evidenceDirectory(const std::string& journalDirectory) {
    // The evidence folder is a sibling of the journal folder: for a journal folder "/d/j" it lies
    // directly in "/d". Normalising first keeps a trailing slash from being taken for a last,
    // empty component.
    return ProcessingPaths::appending(ProcessingPaths::parent(standardised(journalDirectory)), evidenceFolderName);
}

std::string AppOperationCompositionV1::batchRecordDirectory(const std::string& journalDirectory) {
    return ProcessingPaths::appending(ProcessingPaths::parent(standardised(journalDirectory)), batchRecordFolderName);
}

// Runs retention and then the start-up recovery pass. It dereferences the evidence store and the
// batch record store, so both must be set. The calls and the clock fall back to the real ones when
// make has not filled them in.
RelaunchRecoveryFindingsV1 AppOperationCompositionV1::inspectAtStart() const {
    FileSystemCalling& calls = m_calls ? *m_calls : LinuxFileSystemCalls::shared();
    const std::function<std::int64_t()> clock = m_wallClock ? m_wallClock : std::function<std::int64_t()>(appOperationCompositionSystemMilliseconds);
    // Retention goes first, so that journals past their limits are gone before the pass below
    // looks at the store.
    applyRetention(*m_journalStore, m_evidenceStore.get(), m_batchRecords.get(), clock, m_retentionLimits);
    // These helpers are built one over the other and live only for this call; the findings are
    // returned by value once run has finished.
    LinuxFileIdentityReader identityReader;
    FoundationOperationRelaunchEvidenceReaderV1 evidenceReader(*m_evidenceStore, identityReader, calls);
    RelaunchRecoveryStartV1 start(*m_journalStore, *m_evidenceStore, *m_batchRecords, evidenceReader, calls, clock);
    return start.run();
}

AppOperationCompositionV1 AppOperationCompositionV1::makeDefault(std::shared_ptr<MainExecutor> mainExecutor) {
    return make(AppOperationCompositionOptionsV1::standard(std::move(mainExecutor)));
}

// Assembles everything from the options. The clock and the calls chosen here go to the runtime,
// the inspector and the composition alike, so a clock supplied in the options governs retention in
// all of them.
AppOperationCompositionV1 AppOperationCompositionV1::make(const AppOperationCompositionOptionsV1& options) {
    // The executor is required. The assertion is gone in builds that define NDEBUG, so callers
    // must make sure of it themselves.
    assert(options.mainExecutor);
    const std::function<std::int64_t()> clock =
        options.wallClockMilliseconds ? options.wallClockMilliseconds : std::function<std::int64_t()>(appOperationCompositionSystemMilliseconds);
    RenameDiagnosticsV1 diagnostics = diagnosticsFor(options);

    // The one place the operation runtime chooses the real file system (unless the options bring
    // calls of their own); every part below reaches the disk through it.
    FileSystemCalling& calls = options.calls ? *options.calls : LinuxFileSystemCalls::shared();
    // The evidence and batch record folders are derived from this path, so the three stay together
    // under the data directory.
    const std::string journalDirectory = ProcessingPaths::appending(standardised(options.dataDirectory), journalFolderName);
    auto journalStore = std::make_shared<FoundationOperationJournalStoreV1>(journalDirectory, calls, options.maximumJournalBytes);
    auto evidenceStore = std::make_shared<FoundationOperationRecoveryEvidenceStoreV1>(evidenceDirectory(journalDirectory), calls);

    // One instance serves the recording runtime, the engine's retention, the attribute undo and
    // inspectAtStart, so all of them see the same records.
    auto batchRecords = std::make_shared<OperationBatchRecordStoreV1>(batchRecordDirectory(journalDirectory), calls);
    // Created here and not left to the factory, because the composition keeps the same releaser
    // that the engine's journal store uses.
    auto evidenceReleaser = std::make_shared<FinishedJournalEvidenceReleaserV1>(evidenceStore);

    // What each batch was asked to do is kept beside its journal while it runs, for a next start
    // after a crash.
    auto runtime = std::make_shared<RecordingAppOperationRuntimeV1>(
        AppOperationRuntimeFactoryV1::make(calls, journalStore, evidenceStore, diagnostics, options.destinationGrantStore,
                                           options.mainExecutor, clock, options.coldStore, batchRecords,
                                           options.retentionLimits, evidenceReleaser, options.setAsideFromItems),
        batchRecords, clock, calls);
    auto inspector =
        std::make_shared<OwningRelaunchRecoveryInspectorV1>(journalStore, evidenceStore, clock, calls, options.retentionLimits);
    // The local pointers are given away only now. The factory and the inspector received copies
    // above, and after this line journalStore and evidenceStore are empty.
    AppOperationCompositionV1 composition(std::move(runtime), std::move(inspector), std::move(journalStore),
                                          std::move(evidenceStore), std::move(diagnostics));
    // These fields are not constructor arguments. inspectAtStart needs m_batchRecords, so it must
    // be set before the composition is handed out.
    composition.m_batchRecords = std::move(batchRecords);
    composition.m_wallClock = clock;
    composition.m_retentionLimits = options.retentionLimits;
    composition.m_evidenceReleaser = std::move(evidenceReleaser);
    composition.m_calls = &calls;
    return composition;
}

// Wires the four operation families into one runtime: for each a prepared store, a planner and an
// execution adapter, and for all but creation an undo handler. The routers then choose among them.
// Optional arguments are completed first, since later steps copy them into the parts they build.
std::shared_ptr<AppOperationRuntimeV1> AppOperationRuntimeFactoryV1::make(
    FileSystemCalling& calls, std::shared_ptr<FoundationOperationJournalStoreV1> journalStore,
    std::shared_ptr<FoundationOperationRecoveryEvidenceStoreV1> recoveryEvidenceStore, RenameDiagnosticsV1 diagnostics,
    std::shared_ptr<const InMemoryProcessingDestinationGrantStoreV1> destinationGrantStore,
    std::shared_ptr<MainExecutor> mainExecutor, std::function<std::int64_t()> wallClockMilliseconds,
    std::shared_ptr<BatchRenameCore::ColdByteStore> coldStore, std::shared_ptr<OperationBatchRecordStoreV1> batchRecords,
    FoundationOperationRetentionLimitsV1 retentionLimits, std::shared_ptr<FinishedJournalEvidenceReleaserV1> evidenceReleaser,
    std::size_t setAsideFromItems) {
    // A caller that brings an evidence store but no releaser gets one over that store. Without an
    // evidence store the releaser stays null, and the journal wrapper then gathers nothing.
    if (!evidenceReleaser && recoveryEvidenceStore)
        evidenceReleaser = std::make_shared<FinishedJournalEvidenceReleaserV1>(recoveryEvidenceStore);
    assert(journalStore && mainExecutor);
    // Has to come before the clock is copied into the undo recording and the file adapter, which
    // would otherwise hold an empty function.
    if (!wallClockMilliseconds) wallClockMilliseconds = appOperationCompositionSystemMilliseconds;
    // Every consumer gets a coordinator of its own; none is shared.
    const auto coordinator = [&] { return FileAccessCoordinator::linuxAdapters(diagnostics); };
    // Reused by the rename effects, the rename and attribute planners and the undo handlers, so
    // they read file identities in the same way.
    const auto identityReader = std::make_shared<LinuxFileIdentityReader>();
    // The one rename effect of the program, over the same calls as every other step: a batch's
    // moves report to the diagnostics, an undo's moves back do not.
    const auto renameEffect = std::make_shared<const LinuxNoOverwriteFileSystemEffect>(calls, identityReader, diagnostics);
    const auto undoRenameEffect =
        std::make_shared<const LinuxNoOverwriteFileSystemEffect>(calls, identityReader, RenameDiagnosticsV1::disabled());
    // Makes a new processor, with its own converter, at each call; the file planner and the folder
    // planner therefore share neither.
    const auto ruleProcessor = [] {
        return BatchRenameCore::RulePipelineProcessor(std::make_shared<BatchRenameCore::PinnedWindowsChineseConverter>());
    };

    // File rename.
    auto fileStore = std::make_shared<FileRenamePreparedItemStoreV1>(coldStore);
    auto filePlanner = std::make_shared<FileRenameOperationPlannerV1>(fileStore, identityReader, coordinator(),
                                                                      destinationGrantStore, ruleProcessor(),
                                                                      FileRenameOperationPlannerV1::Environment::standard(calls));
    // Folder rename.
    auto folderStore = std::make_shared<FolderRenamePreparedItemStoreV1>();
    auto folderPlanner = std::make_shared<FolderRenameOperationPlannerV1>(folderStore, identityReader, coordinator(),
                                                                          destinationGrantStore, ruleProcessor(),
                                                                          FolderRenameOperationPlannerV1::Environment::standard(calls));
    FileAccessCoordinator fileAdapterCoordinator = coordinator();
    auto folderEnvironment = FolderRenameBatchExecutionAdapterV1::Environment::standard(calls);
    // Replaces the standard environment's effect, so that folder moves go through the same effect
    // as file moves.
    folderEnvironment.renameEffect = renameEffect;
    // Gets the plain journal store, not the wrapper that the engine writes through.
    auto folderAdapter = std::make_shared<FolderRenameBatchExecutionAdapterV1>(folderStore, journalStore, recoveryEvidenceStore,
                                                                               coordinator(), diagnostics,
                                                                               std::move(folderEnvironment));

    // Creation: one effect and one prepared plan store, shared by its planner and its item adapter.
    auto creationStore = std::make_shared<CreationPreparedPlanStoreV1>();
    // The planner and the adapter get the same effect, just as they get the same store.
    auto creationEffect = std::make_shared<FoundationCreationEffectV1>(diagnostics, calls);
    auto creationPlanner =
        std::make_shared<CreationOperationPlannerV1>(creationStore, creationEffect, diagnostics, coordinator(),
                                                     CreationOperationPlannerV1::Environment::standard(calls));

    // Attributes: one prepared plan store, shared by its planner, its item adapter and its undo.
    auto attributeStore = std::make_shared<AttributePreparedPlanStoreV1>();
    auto attributePlanner = std::make_shared<AttributeOperationPlannerV1>(
        attributeStore, identityReader, coordinator(), AttributeOperationPlannerV1::Environment::standard(identityReader, calls));
    auto attributeUndo = std::make_shared<AttributeUndoHandlerV1>(
        attributeStore, coordinator(), std::make_shared<LinuxAttributeTimestampWriter>(calls, identityReader));
    // Without batch records the attribute undo is left without recording. The clock is copied,
    // because it is still needed below.
    if (batchRecords) attributeUndo->setUndoRecording(attributeUndoRecording(batchRecords, wallClockMilliseconds));
    AppOperationPlannerRouterV1 router(filePlanner, folderPlanner, attributePlanner, creationPlanner);

    // The file handler undoes and redoes file renames, with a copy of the router's file planner.
    auto fileRecovery = std::make_shared<FileRenameRecoveryHandlerV1>(fileStore, *filePlanner, identityReader, calls, undoRenameEffect);
    // All three parameters have the same type, so the compiler does not notice a swap: the order
    // must be file, folder, attributes. Creation has no handler, and the router refuses to undo
    // it.
    auto undoRouter = std::make_shared<RenameUndoHandlerRouterV1>(
        fileRecovery, std::make_shared<FolderRenameRecoveryHandlerV1>(folderStore, identityReader, calls, undoRenameEffect), attributeUndo);

    // The keys must match the request's operation text exactly. Three of them are also the keys of
    // the undo router; "create" has an adapter only.
    BatchRenameCore::BatchExecutionAdapterRouterV1::AdapterMap adapters;
    // The coordinator made earlier for this adapter is moved in, since nothing else uses it. The
    // effect is the reporting one, unlike the effect given to the recovery handler.
    adapters.emplace("rename-file", std::make_shared<FileRenameBatchExecutionAdapterV1>(
                                        fileStore, recoveryEvidenceStore, std::move(fileAdapterCoordinator), diagnostics,
                                        FileRenameBatchExecutionAdapterV1::Environment{
                                            .identityReader = identityReader,
                                            .caseProbe = nullptr,
                                            .nowMilliseconds = wallClockMilliseconds,
                                            .calls = &calls,
                                            .renameEffect = renameEffect}));
    adapters.emplace("rename-folder", folderAdapter);
    adapters.emplace("attributes", std::make_shared<AttributeBatchExecutionAdapterV1>(
                                       attributeStore, coordinator(), diagnostics,
                                       AttributeBatchExecutionAdapterV1::Environment::standard(identityReader, calls)));
    adapters.emplace("create", std::make_shared<CreationBatchExecutionAdapterV1>(creationStore, creationEffect, diagnostics));
    auto adapterRouter = std::make_shared<BatchRenameCore::BatchExecutionAdapterRouterV1>(std::move(adapters));

    // Holds the same four stores as the planners and adapters, so whatever the runtime does with
    // prepared plans through this object acts on the ones they use.
    auto preparedStores =
        std::make_shared<AppOperationPreparedStoresV1>(fileStore, folderStore, attributeStore, creationStore);
    // The runtime gets this one reading as its start time, as well as the clock itself for later
    // readings.
    const std::int64_t startedAt = wallClockMilliseconds();
    // Only the engine receives the wrapper, so its writes are the ones that trigger retention and
    // the release of evidence. The batch records and the releaser are moved in, as this is their
    // last use.
    auto engineJournalStore =
        std::make_shared<RetentionApplyingJournalStoreV1>(journalStore, recoveryEvidenceStore, std::move(batchRecords),
                                                          std::move(evidenceReleaser), wallClockMilliseconds, retentionLimits);
    // fileRecovery is passed twice: inside the undo router and again on its own, so both reach the
    // same handler. The two periods of the retention policy are constants of the composition and
    // are separate from retentionLimits, which the journal wrapper applies. The clock is moved in
    // only now that every other part has its copy.
    return std::make_shared<OperationCoreAppRuntimeV1>(
        std::move(router), std::make_shared<UnavailableAppOperationRetryPlannerV1>(), std::move(undoRouter), fileRecovery,
        std::move(adapterRouter), std::move(engineJournalStore), std::make_shared<BatchRenameCore::PlanJournalItemDescriptorV1>(),
        diagnostics,
        BatchRenameCore::JournalRetentionPolicyV1(AppOperationCompositionV1::terminalRetentionMilliseconds,
                                                  AppOperationCompositionV1::recoveryRetentionMilliseconds),
        startedAt, std::move(mainExecutor), std::move(wallClockMilliseconds), std::move(preparedStores), std::move(coldStore),
        setAsideFromItems);
}

} // namespace LQBatchRename
