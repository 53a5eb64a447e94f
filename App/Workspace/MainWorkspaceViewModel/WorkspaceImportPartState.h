#pragma once

// What the item import's source files share: its limits and texts, the steps workers hand back,
// and the state of a running import and of the preview names that follow it. Included by the
// import's own source files only.

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportWorkers.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/WorkspaceFolderWalk.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace LQBatchRename {

namespace ImportDetail {

namespace Paths = Infrastructure::ProcessingPaths;

// Files arrive from the walk in batches of this size; rows are built in chunks of it.
inline constexpr int kImportBatchSize = 256;
inline constexpr std::size_t kRowChunkSize = 256;
// Given items whose kind is read, and which are registered, per worker job when an import starts.
inline constexpr std::size_t kRoutingSliceSize = 2048;
// The folder import yields after every this many rows while it drops duplicates.
inline constexpr std::size_t kFolderDedupeYieldInterval = 32;
// Rows copied for the preview worker per main-executor task.
inline constexpr std::size_t kPreviewSnapshotRowsPerTask = 4096;
// Listed rows whose paths are read per main-executor task when an import starts.
inline constexpr std::size_t kKnownRowsPerTask = 8192;
// The de-duplication set is sized for this many new entries at once, so that it seldom grows
// (a growth rehashes every entry in one task).
inline constexpr std::size_t kKnownReserve = 131072;
inline constexpr std::chrono::milliseconds kFilterNoticeDuration{2200};

inline std::string countedMessage(std::string_view before, std::int64_t count, std::string_view after) {
    std::string text(before);
    text += std::to_string(count);
    text += after;
    return text;
}

inline std::string addedMessage(std::size_t count) {
    return countedMessage("已添加 ", static_cast<std::int64_t>(count), " 项");
}

inline std::string discoveredMessage(std::int64_t discovered) {
    if (discovered > WorkspaceProgressPresentation::largeBatchItemThreshold) return "文件数量过多，请稍等一会";
    return countedMessage("正在导入…已发现 ", discovered, " 个文件");
}

inline WorkspaceProgressPresentation indeterminateImport(std::optional<std::string> detail = std::nullopt) {
    return WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0, true, std::move(detail));
}

// Rows a worker built for one batch or chunk, each with the standardized path that identifies it.
struct BuiltRows {
    std::vector<WorkspaceFileRow> rows;
    std::vector<std::string> keys;
};
struct EndOfStream {};

// What the preview names of one row need: its rule input, its id and its name before. Made for
// each new row while an import goes on, so it carries nothing else of the row.
struct PreviewRow {
    BatchRenameCore::RuleInput input;
    std::string id;
    std::string previous;

    static PreviewRow of(const WorkspaceFileRow& row) { return PreviewRow{row.ruleInput(), row.id(), row.previewName}; }
    // The row's own name (its base name and extension joined again).
    std::string originalName() const {
        if (input.extensionName.empty()) return input.baseName;
        std::string name = input.baseName;
        name += '.';
        name += input.extensionName;
        return name;
    }
};
using ImportStep = std::variant<BuiltRows, FileImportRootFinished, FileImportFinished, EndOfStream>;

} // namespace ImportDetail

struct WorkspaceImportPart::ImportWorkers : WorkspaceImportWorkers {
    using WorkspaceImportWorkers::WorkspaceImportWorkers;
};

// What the preview names need of an import's new rows, batch by batch, in list order.
struct WorkspaceImportPart::ImportedRowsCopy {
    std::vector<std::vector<ImportDetail::PreviewRow>> batches;
    std::vector<std::size_t> starts; // the position of each batch's first row among all
    std::size_t size = 0;

    const ImportDetail::PreviewRow& at(std::size_t position) const {
        const auto after = std::upper_bound(starts.begin(), starts.end(), position);
        const std::size_t batch = static_cast<std::size_t>(after - starts.begin()) - 1;
        return batches[batch][position - starts[batch]];
    }
};

// The new rows of a file import becoming one list on a worker while the walk goes on: batches are
// handed over in list order and appended by one job at a time, which also keeps what the preview
// names of a rename feature need of them. `rows`, `copy`, `batches` and `failed` belong to the running
// job; the main executor reads them once no job runs.
struct WorkspaceImportPart::ImportStaging {
    std::mutex mutex;
    std::deque<std::vector<WorkspaceFileRow>> waiting;
    bool working = false;               // a job is queued or running
    std::function<void()> whenDrained;  // called by the job that finds nothing more waiting
    std::vector<WorkspaceFileRow> rows;
    std::shared_ptr<ImportedRowsCopy> copy;
    std::size_t batches = 0;
    bool failed = false; // out of memory: nothing is added
};

// One running import: the file walk's stream or the folder list, the rows found so far and the
// steps that workers finished, applied on the main executor in the order they were started.
struct WorkspaceImportPart::ImportRun {
    bool isFileImport = true;
    double lower = 0;
    double upper = 1;
    double ceiling = 1;
    double enumerationWeight = 0;
    bool usesIndeterminateDiscovery = false;
    std::int64_t rootCount = 1;

    // The standardized paths of the rows listed when the import started, then of every new row.
    // A long list is read a few thousand rows per task and standardized on the workers; steps
    // wait until it is complete.
    std::unordered_set<std::string> known;
    bool knownReady = false;
    bool knownCopied = false;
    std::size_t knownPending = 0;
    std::uint64_t knownEpoch = 0;
    std::int64_t knownRevision = 0;
    std::vector<WorkspaceFileRow> pending; // folder import: the created rows
    // File import: the new rows, made one list on a worker as their batches arrive, then that list,
    // ready to append.
    std::shared_ptr<ImportStaging> staging;
    std::size_t pendingCount = 0;
    std::size_t stagedBatches = 0; // the batches that became `staged`
    std::vector<WorkspaceFileRow> staged;
    // What the preview names that follow in a rename feature need of `staged`, made on the workers.
    std::shared_ptr<const ImportedRowsCopy> stagedCopy;
    std::vector<std::string> createdKeys;  // folder import: the key of each created row
    std::vector<WorkspaceFileRow> newRows; // folder import: the created rows not listed yet
    std::int64_t duplicates = 0;
    std::int64_t discovered = 0;
    std::int64_t skippedFolders = 0;
    bool hasNew = false;
    bool searched = false;

    // Folder import: the items, the next chunk to start and how many items became rows.
    std::vector<std::string> folderURLs;
    std::size_t nextChunk = 0;
    std::size_t processed = 0;

    // Steps in the order they were started; the finished ones wait in `ready` for their turn.
    std::uint64_t nextSequence = 0;
    std::uint64_t nextToApply = 0;
    std::map<std::uint64_t, ImportDetail::ImportStep> ready;
    std::size_t unapplied = 0;
    bool applyPosted = false;
    bool streamDrained = false;

    std::function<void()> done;

    // The walk's reader outlives the stream, which stops and joins its producer first.
    std::shared_ptr<WorkspaceFolderReading> reader;
    std::shared_ptr<std::atomic<bool>> drainPosted = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<FileImportEventStream> stream;
};

// The preview names after an import, computed off the main executor from a copy of the rows.
struct WorkspaceImportPart::PreviewAfterImport {
    struct Inputs {
        WorkspaceRuleDraft draft;
        BatchRenameCore::RulePipelineProcessor processor;
        std::unordered_map<std::string, std::string> manualNames;
        BatchRenameCore::RuleDate date;
    };
    // What a worker computed for one chunk of rows: their ids, their names before, their new names.
    struct Chunk {
        std::vector<std::string> ids;
        std::vector<std::string> previous;
        std::vector<std::optional<std::string>> names;
        bool mayHaveInvalidName = true; // a name the rows end up with may fail the file-name check
    };
    std::shared_ptr<const Inputs> inputs;
    std::int64_t revision = 0;
    std::size_t rowCount = 0;
    std::size_t chunksDone = 0;
    bool snapshotDone = false;
    std::vector<Chunk> chunks; // one per kRowChunkSize rows, in list order
    // What the preview needs of the last rows of the list, kept before they were listed (from
    // `tailFirst` on), so that only the rows before them are read on the main executor.
    std::shared_ptr<const ImportedRowsCopy> tail;
    std::size_t tailFirst = 0;
    std::unordered_map<std::string, std::string> previousByID;
    bool previousIndexed = false; // `previousByID` holds the names before (else they are in `chunks`)
    std::function<void()> done;
};

} // namespace LQBatchRename
